#pragma once
// Calls per GL entry point made through the counting wrappers (see
// make_gl_counter.py), for benchmarks on a real GL.
#include <cstddef>
#include <cstdint>

namespace bench::glcount
{

std::size_t entryPointCount();
const char* entryPointName(std::size_t i);
std::uint64_t callCount(std::size_t i);
void clearCounts();

} // namespace bench::glcount
