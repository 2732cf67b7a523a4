#pragma once

namespace zov::test {

// Which of descriptors 0, 1 and 2 were open as the shared library that
// holds this initialised, one bit each (bit n for descriptor n): what a
// library that opens a descriptor as it loads meets. Its initialisation
// depends on nothing but the C library's, so it may run before any other
// library's.
int standardDescriptorsOpenAtLoad();

}  // namespace zov::test
