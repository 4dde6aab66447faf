// A library with the right name but without the agreed entry function.
extern "C" int koTestPlugInOther() { return 3; }
