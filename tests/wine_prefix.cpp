// Does nothing. Run once under wine before every other test, so that the
// wine prefix and its server folder are created by one process instead of by
// several tests starting at the same moment.
int main() { return 0; }
