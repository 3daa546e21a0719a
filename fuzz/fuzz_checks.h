#pragma once
// What each parser of ours must guarantee for any input at all, beyond not crashing.
// The fuzz targets abort on a broken guarantee; the regression test feeds the kept
// inputs to the same checks, so a finding stays fixed in the ordinary test suite.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dj::fuzz {

// Each gives "" when every guarantee held, else what broke.
std::string check_config(const std::uint8_t *data, std::size_t size);
std::string check_setlist(const std::uint8_t *data, std::size_t size);
std::string check_adts(const std::uint8_t *data, std::size_t size);
std::string check_waveform(const std::uint8_t *data, std::size_t size);
std::string check_hotkey(const std::uint8_t *data, std::size_t size);
std::string check_tag_reply(const std::uint8_t *data, std::size_t size);

}  // namespace dj::fuzz
