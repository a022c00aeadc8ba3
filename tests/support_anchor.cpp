// Keeps the test-support library non-empty while no folder adds to it.
namespace trasbas::testing_support {
int anchor = 0;
}
