// The program that owns the test suites' precompiled headers: built once per
// preset, they are shared by every suite instead of each compiling its own.
int main() {
    return 0;
}
