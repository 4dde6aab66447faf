// Has entryA's entry name but answers 2 instead of 1.
extern "C" int koTestPlugInEntry() { return 2; }
