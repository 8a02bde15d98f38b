// The walk over an image container of either kind, chosen by its magic.
#pragma once

#include "base/input.h"
#include "containers/walk_item.h"

namespace kit {

enum class ContainerKind { hg3, hg2, unknown };

// Reads the magic at the start of the input and goes back to the start.
ContainerKind container_kind(ByteReader& input);

// Walks the container that the magic names; returns false, having walked
// nothing, when it is neither HG-3 nor HG-2 or its magic could not be read
// (then told as the read_failed that it is). Every walk tells a read that
// fails as read_failed, with the reader's errno, where it would otherwise
// meet an early or a silent end.
bool walk_container(ByteReader& input, WalkVisitor& visitor);

} // namespace kit
