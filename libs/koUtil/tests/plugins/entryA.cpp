// A plug-in whose entry tells which module answered.
extern "C" int koTestPlugInEntry() { return 1; }
