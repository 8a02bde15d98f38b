// Owned heap block of bytes whose allocation can fail without throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kit {

// A view of bytes owned elsewhere.
struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Blocks of at least huge_block_bytes lie on whole huge pages of
// huge_page_bytes, which Linux gives on request (transparent huge pages):
// the first touch of every 4 KiB page of fresh memory is a fault, and the
// streams of a large picture would take thousands of them, about 3 us each
// in a virtual machine, against one fault per 2 MiB. Such a block is
// rounded up to whole huge pages, which the allocator is asked for.
constexpr size_t huge_page_bytes = size_t(2) << 20;
constexpr size_t huge_block_bytes = size_t(1) << 20;

// The bytes that a ByteBuffer of size bytes asks the allocator for.
constexpr size_t allocated_bytes(size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= huge_block_bytes && size <= SIZE_MAX - huge_page_bytes)
        return (size + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
#endif
    return size;
}

// Large blocks that a thread has freed, kept for its next allocations
// while it converts one input after another: fresh memory costs a fault
// and the kernel's clearing of every huge page, which a run of many inputs
// would otherwise pay for each input again, as many processes do (and
// with several threads, the kernel's lock of the address space too). A
// request that no kept block fits first gives every kept block back, so
// that the thread holds at most about what its largest input needs. Off
// unless a thread asks for it; the library never does.
class BlockReuse {
public:
    // Starts keeping this thread's freed large blocks.
    static void start() { mine().enabled_ = true; }
    // Gives the kept blocks back and stops keeping them.
    static void stop()
    {
        mine().release();
        mine().enabled_ = false;
    }

    // A kept block of at least bytes, or null; gives every kept block back
    // when none fits.
    static void* take(size_t bytes)
    {
        BlockReuse& reuse = mine();
        if (!reuse.enabled_)
            return nullptr;
        size_t best = reuse.count_;
        for (size_t i = 0; i < reuse.count_; ++i)
            if (reuse.bytes_[i] >= bytes && (best == reuse.count_ || reuse.bytes_[i] < reuse.bytes_[best]))
                best = i;
        if (best == reuse.count_) {
            reuse.release();
            return nullptr;
        }
        void* const block = reuse.blocks_[best];
        --reuse.count_;
        reuse.blocks_[best] = reuse.blocks_[reuse.count_];
        reuse.bytes_[best] = reuse.bytes_[reuse.count_];
        return block;
    }

    // Keeps a block of bytes, or frees it.
    static void give(void* block, size_t bytes)
    {
        BlockReuse& reuse = mine();
        if (!reuse.enabled_ || reuse.count_ == kept_blocks) {
            std::free(block);
            return;
        }
        reuse.blocks_[reuse.count_] = block;
        reuse.bytes_[reuse.count_] = bytes;
        ++reuse.count_;
    }

    ~BlockReuse() { release(); }

private:
    static constexpr size_t kept_blocks = 8;

    // This thread's. Defined in byte_buffer.cpp: a static of an inline
    // function would be a global symbol of its own binding (GNU unique),
    // which librorerar.a could not make local.
    static BlockReuse& mine();
    void release()
    {
        for (size_t i = 0; i < count_; ++i)
            std::free(blocks_[i]);
        count_ = 0;
    }

    bool enabled_ = false;
    size_t count_ = 0;
    void* blocks_[kept_blocks] = {};
    size_t bytes_[kept_blocks] = {};
};

// Heap block of a known length, whose bytes allocate() leaves undefined.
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
            block_size_ = std::exchange(other.block_size_, 0);
            reusable_ = std::exchange(other.reusable_, false);
        }
        return *this;
    }
    ~ByteBuffer() { reset(); }

    // False, leaving the buffer empty, when memory runs out.
    bool allocate(size_t size)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (size >= huge_block_bytes) {
            const size_t whole = allocated_bytes(size);
            if (whole < size)
                return take(nullptr, size);
            void* block = BlockReuse::take(whole);
            if (!block) {
                if (::posix_memalign(&block, huge_page_bytes, whole) != 0)
                    return take(nullptr, size);
                ::madvise(block, whole, MADV_HUGEPAGE);
            }
            return take(block, size, whole, true);
        }
#endif
        return take(std::malloc(size ? size : 1), size);
    }

    // Gives the memory pages that lie wholly within bytes from to to back
    // to the system, where it allows that (Linux): bytes that are never read
    // again, which read as zeros afterwards. The block itself is kept. to
    // may reach past the bytes, to the end of the block (SIZE_MAX), which
    // takes the rest of the last huge page along.
    // Defined in byte_buffer.cpp, as BlockReuse::mine is.
    void release_pages(size_t from, size_t to);

    // Forgets the bytes past new_size; the block itself is kept.
    void shrink(size_t new_size)
    {
        if (new_size < size_)
            size_ = new_size;
    }

    void reset()
    {
        if (reusable_)
            BlockReuse::give(data_, block_size_);
        else
            std::free(data_);
        data_ = nullptr;
        size_ = 0;
        block_size_ = 0;
        reusable_ = false;
    }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ByteSpan span() const { return {data_, size_}; }

private:
    // reusable: a large block of whole huge pages, which BlockReuse may keep.
    bool take(void* block, size_t size, size_t block_size = 0, bool reusable = false)
    {
        reset();
        if (!block)
            return false;
        data_ = static_cast<uint8_t*>(block);
        size_ = size;
        block_size_ = block_size ? block_size : size;
        reusable_ = reusable;
        return true;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t block_size_ = 0; // the bytes allocated, which shrink keeps
    bool reusable_ = false;
};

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
