// The entry point of TovLinkCheck, which exists only to be linked (see TovModule.cmake).
int main() { return 0; }
