#include "base/byte_buffer.h"

namespace kit {

// The statics of these two live in functions that are not inline, so that
// they are local symbols of this file.

BlockReuse& BlockReuse::mine()
{
    thread_local BlockReuse reuse;
    return reuse;
}

void ByteBuffer::release_pages(size_t from, size_t to)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    to = to < block_size_ ? to : block_size_;
    if (from >= to)
        return;
    const uintptr_t begin = (uintptr_t(data_ + from) + page - 1) & ~(page - 1);
    const uintptr_t end = uintptr_t(data_ + to) & ~(page - 1);
    if (begin < end)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)from;
    (void)to;
#endif
}

} // namespace kit
