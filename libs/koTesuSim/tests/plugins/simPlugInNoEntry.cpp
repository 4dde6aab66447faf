// A library named as a simulation plug-in but without the entry.
extern "C" int koTesuSimPlugInSomethingElse() { return 1; }
