/*
 * Tells the container's format by its first four bytes and passes the input, back at its start, to
 * the walker for that format.
 */
#include "containers/walk.h"

#include <cstring>

#include "containers/hg2.h"
#include "containers/hg3_walk.h"

namespace kit {

ContainerKind container_kind(ByteReader& input)
{
    // Zeros match neither magic, so an input shorter than four bytes comes out as unknown.
    uint8_t magic[4] = {};
    input.read(magic, sizeof magic);
    input.seek(0);
    if (std::memcmp(magic, "HG-3", 4) == 0)
        return ContainerKind::hg3;
    if (std::memcmp(magic, "HG-2", 4) == 0)
        return ContainerKind::hg2;
    return ContainerKind::unknown;
}

// True means that a walker ran, not that it succeeded; its problems reach the visitor.
bool walk_container(ByteReader& input, WalkVisitor& visitor)
{
    switch (container_kind(input)) {
    case ContainerKind::hg3: walk_hg3(input, visitor); return true;
    case ContainerKind::hg2: walk_hg2(input, visitor); return true;
    case ContainerKind::unknown: break;
    }
    // A magic that could not be read is the input's failure, not a format.
    if (const Status failed_read = read_failure(input); !failed_read.ok())
        visitor.problem({}, failed_read);
    return false;
}

} // namespace kit
