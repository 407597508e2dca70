// base/files.h: files written whole or not at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor {

// Writes size bytes to a new temporary file beside name (name.tmpXXXXXX),
// synced, and renames it over name; every write and the close are checked.
// Returns false, with no temporary left and an earlier file of that name
// untouched, if any step fails. The file keeps an earlier file's mode.
bool replacefile(const std::string& name, const uint8_t* bytes, size_t size);

}  // namespace velmor
