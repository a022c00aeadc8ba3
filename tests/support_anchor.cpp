// Keeps the test-support library non-empty while no folder adds to it.
namespace trasbas::support {
int anchor = 0;
}
