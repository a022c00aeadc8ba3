// Views of a screen image for tests: the characters of an area as UTF-8 text
// rows (frames show as ┌─┐ and ╔═╗), its attributes as rows of legend
// letters, and the list of cells that differ between two images.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trasbas::support {

// The characters of rows top..bottom, columns left..right, one string per row.
std::vector<std::string> textRows(const uint8_t* image, int top, int left, int bottom, int right);

// The attributes of the same cells, one legend letter per cell; an attribute
// missing from the legend shows as '?'.
std::vector<std::string> attributeRows(const uint8_t* image, int top, int left, int bottom,
                                       int right, const std::map<uint8_t, char>& legend);

// Every cell whose character or attribute differs, in row order, as
// "row,column char/attribute" with the character in UTF-8 and the attribute
// in decimal: "2,1 C/10".
std::vector<std::string> changedCells(const uint8_t* before, const uint8_t* after);

}  // namespace trasbas::support
