// Replacing a served file so that no reader sees it half written.
#pragma once

#include <string>
#include <string_view>

// Writes content to a new file in temporary_dir and renames it over path, so
// that a reader sees the old file or the new one, whole. temporary_dir must
// be on path's file system, and is best not served: no half-written copy is
// ever visible.
bool replace_file(const std::string &path, std::string_view content,
                  const std::string &temporary_dir, std::string &error);
