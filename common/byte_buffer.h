// Owned heap block of bytes whose allocation can fail without throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kit {

// A view of bytes owned elsewhere.
struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Heap block of a known length. allocate() leaves the bytes undefined;
// allocate_zeroed() gives zero bytes, which for large blocks costs nothing
// because fresh pages from the system are already zero.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~ByteBuffer() { reset(); }

    // Both return false, leaving the buffer empty, when memory runs out.
    bool allocate(size_t size) { return take(std::malloc(size ? size : 1), size); }
    bool allocate_zeroed(size_t size) { return take(std::calloc(size ? size : 1, 1), size); }

    // Forgets the bytes past new_size; the block itself is kept.
    void shrink(size_t new_size)
    {
        if (new_size < size_)
            size_ = new_size;
    }

    void reset()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ByteSpan span() const { return {data_, size_}; }

private:
    bool take(void* block, size_t size)
    {
        reset();
        if (!block)
            return false;
        data_ = static_cast<uint8_t*>(block);
        size_ = size;
        return true;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Asks for huge pages behind a large block that is about to be filled
// (Linux's transparent huge pages, where they are enabled on request): the
// first touch of every 4 KiB page is a fault, and a large picture would
// take thousands of them. Only the whole pages inside the block are
// advised; elsewhere, or for small blocks, this does nothing.
inline void advise_huge_pages(uint8_t* data, size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t huge_page = size_t(2) << 20;
    constexpr uintptr_t page = 4096;
    if (size < 2 * huge_page)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// Little-endian fields of the input formats.
inline uint32_t load_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void store_le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace kit
