export async function checkViewer() {}
