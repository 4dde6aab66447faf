// An object-model plug-in that registers one class of its own.
#include <koTesuKest/model/DataClass.h>

#include <koKest/XmlImporter.h>

extern "C" void koTesuKestPlugInInit(Ko::Kest::Xml::Importer& importer) {
    importer.regNewObj("TesuExtra",
                       [](const Ko::FilePos&) { return Ko::RefT<Ko::Kest::Object>(new Ko::Tesu::Kest::DataClass()); });
}
