/*
 * Cuts the span to the item's packed size, derives the map's size from the geometry and inflates
 * no further than that; on any error the map is reset, so no partial map gets out.
 */
#include "containers/alpha_map.h"

#include "inflate/inflate.h"

namespace kit {

Error inflate_alpha_map(ByteSpan packed, const WalkItem& item, uint64_t max_bytes, ByteBuffer& map)
{
    map.reset();
    if (packed.size < item.packed_size)
        return Error::truncated;
    packed.size = item.packed_size;

    const PictureGeometry geometry{item.geometry.width, item.geometry.height, 1};
    uint64_t map_bytes = 0;
    Error error = picture_row_bytes(geometry, map_bytes);
    if (error == Error::none && map_bytes > max_bytes)
        error = Error::too_large;
    // Bytes past width times height are not part of the picture.
    if (error == Error::none)
        error = inflate_zlib(packed, item.declared_size, map, map_bytes);
    // A 4 by 3 map needs 12 bytes, so a stream that yields 11 fails here.
    if (error == Error::none && map.size() < map_bytes)
        error = Error::alpha_map_too_short;
    if (error != Error::none)
        map.reset();
    return error;
}

} // namespace kit
