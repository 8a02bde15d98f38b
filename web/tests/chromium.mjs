// Headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: Chromium reads commands on its descriptor 3 and
// writes replies and events on descriptor 4, JSON messages each ended by a
// NUL byte), so that the tests need nothing but node and the browser.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export class Browser {
  static async launch(executable) {
    const profile = mkdtempSync(join(tmpdir(), "kit-chromium-"));
    const args = [
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-extensions", "--mute-audio",
      "--remote-debugging-pipe", `--user-data-dir=${profile}`,
    ];
    // Chromium's sandbox refuses to run as root.
    if (process.geteuid && process.geteuid() === 0)
      args.push("--no-sandbox");
    const child = spawn(executable, [...args, "about:blank"], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    const browser = new Browser(child, profile);
    child.stderr.on("data", (data) => { browser.log += data; });
    let timer;
    const started = await Promise.race([
      browser.send("Target.setDiscoverTargets", { discover: true }).then(() => true),
      browser.closed.then(() => false),
      new Promise((resolve) => { timer = setTimeout(() => resolve(false), 30000); }),
    ]);
    clearTimeout(timer);
    if (!started) {
      child.kill("SIGKILL");
      rmSync(profile, { recursive: true, force: true });
      throw new Error(`${executable} did not start:\n${browser.log}`);
    }
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.log = "";
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.closed = new Promise((resolve) => child.on("exit", resolve));
    // A browser that is gone is told by closed, not by a failed write.
    child.stdio[3].on("error", () => {});
    child.on("error", () => {});
    let buffered = Buffer.alloc(0);
    child.stdio[4].on("data", (data) => {
      buffered = Buffer.concat([buffered, data]);
      for (let end; (end = buffered.indexOf(0)) >= 0; ) {
        const message = JSON.parse(buffered.subarray(0, end).toString("utf8"));
        buffered = buffered.subarray(end + 1);
        this.receive(message);
      }
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!waiting)
        return;
      if (message.error)
        waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else
        waiting.resolve(message.result);
      return;
    }
    for (const listener of this.listeners)
      listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId)
      message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  on(listener) {
    this.listeners.push(listener);
  }

  // The memory that the browser's processes hold, in bytes: the sum of
  // their proportional set sizes (Pss, Linux's share of every page among
  // the processes that map it), so that shared pages count once.
  memory() {
    const children = new Map();
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name))
        continue;
      try {
        const stat = readFileSync(`/proc/${name}/stat`, "utf8");
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        if (!children.has(parent))
          children.set(parent, []);
        children.get(parent).push(Number(name));
      } catch {
        // A process that has just ended.
      }
    }
    let total = 0;
    const visit = (pid) => {
      try {
        const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
        if (match)
          total += Number(match[1]) * 1024;
      } catch {
        // Gone, or not ours to read.
      }
      for (const child of children.get(pid) || [])
        visit(child);
    };
    visit(this.child.pid);
    return total;
  }

  // Samples memory() every 50 ms until the returned function is called,
  // which gives the highest value seen.
  watchMemory() {
    let peak = this.memory();
    const timer = setInterval(() => { peak = Math.max(peak, this.memory()); }, 50);
    return () => {
      clearInterval(timer);
      return Math.max(peak, this.memory());
    };
  }

  // A new tab, attached; its events reach page.on.
  async newPage() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    return new Page(this, targetId, sessionId);
  }

  async close() {
    try {
      let timer;
      await Promise.race([this.send("Browser.close"), new Promise((resolve) => { timer = setTimeout(resolve, 3000); })]);
      clearTimeout(timer);
    } catch {
      // It may be gone already.
    }
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.closed;
    clearTimeout(timer);
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.listeners = [];
    // Every request the page makes, and every message on its console.
    this.requests = [];
    this.console = [];
    browser.on((message) => {
      if (message.sessionId !== sessionId)
        return;
      if (message.method === "Network.requestWillBeSent")
        this.requests.push(message.params.request.url);
      if (message.method === "Runtime.consoleAPICalled")
        this.console.push(message.params.type + ": " + message.params.args.map((a) => a.value ?? a.description).join(" "));
      if (message.method === "Runtime.exceptionThrown")
        this.console.push("exception: " + JSON.stringify(message.params.exceptionDetails.exception?.description ?? message.params.exceptionDetails.text));
      if (message.method === "Log.entryAdded")
        this.console.push(`${message.params.entry.level}: ${message.params.entry.text}`);
      for (const listener of this.listeners)
        listener(message);
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  waitFor(method, timeout = 30000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${method} within ${timeout} ms`)), timeout);
      this.listeners.push((message) => {
        if (message.method === method) {
          clearTimeout(timer);
          resolve(message.params);
        }
      });
    });
  }

  async start() {
    await this.send("Network.enable");
    await this.send("Runtime.enable");
    await this.send("Log.enable");
    await this.send("Page.enable");
  }

  async goto(url) {
    const loaded = this.waitFor("Page.loadEventFired");
    await this.send("Page.navigate", { url });
    await loaded;
  }

  // The value of an expression, awaited; a thrown error becomes one here.
  async evaluate(expression, timeout = 120000) {
    let timer;
    const result = await Promise.race([
      this.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`evaluation took over ${timeout} ms: ${expression.slice(0, 80)}`)), timeout);
      }),
    ]).finally(() => clearTimeout(timer));
    if (result.exceptionDetails)
      throw new Error(`in the page: ${result.exceptionDetails.exception?.description ?? result.exceptionDetails.text}`);
    return result.result.value;
  }

  // Sets the files of the <input type=file> that selector finds, as a
  // person choosing them in the picker would.
  async setFiles(selector, files) {
    const { root } = await this.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await this.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    if (!nodeId)
      throw new Error(`no ${selector} in the page`);
    await this.send("DOM.setFileInputFiles", { nodeId, files });
  }

  async close() {
    await this.browser.send("Target.closeTarget", { targetId: this.targetId });
  }

  async metrics() {
    const { metrics } = await this.send("Performance.getMetrics");
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  }
}
