/*
 * Holds the rules of every edition in one constant table and gives out references to its rows,
 * either by enumerator, used directly as the index, or by searching for the edition's number.
 */
#include "containers/edition.h"

#include <cstddef>
#include <iterator>

namespace kit {

namespace {

// Row i is the rules of Edition i.
constexpr EditionRules editions[] = {
    {Edition::v1_04, 104, "rorerar", "1.04", "rorerar v1.04: converts HG-3 and HG-2 images to BMP files\n",
     /* places_on_canvas */ false, /* placement_in_names */ true, FileTypeSet::every_type()},
    {Edition::v1_03, 103, "rorerar-1.03", "1.03",
     "rorerar v1.03: converts HG-3 and HG-2 images to BMP files on their canvas\n",
     /* places_on_canvas */ true, /* placement_in_names */ false,
     FileTypeSet::every_type().without(FileType::psd).without(FileType::swf)},
};

constexpr bool rows_follow_editions()
{
    for (size_t i = 0; i < std::size(editions); ++i)
        if (size_t(editions[i].edition) != i)
            return false;
    return true;
}
// Guards the direct index below: with the two rows swapped, Edition::v1_04 would get the rules of
// 1.03, so the build stops instead.
static_assert(rows_follow_editions(), "row i of editions is the rules of Edition i");

} // namespace

const EditionRules& edition_rules(Edition edition)
{
    return editions[size_t(edition)];
}

// 103 matches row 1; the pointer refers to the static table, so callers never free it.
const EditionRules* find_edition_rules(uint32_t number)
{
    for (const EditionRules& rules : editions)
        if (rules.number == number)
            return &rules;
    return nullptr;
}

} // namespace kit
