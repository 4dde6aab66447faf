// The sample cell.
#include "support/SampleCell.h"

#include <koKest/XmlImporter.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

namespace KoKestGLTest {

// Reads the cell from a path fixed at build time by KO_TEST_SOURCE_DIR, with an importer that init
// prepares before load uses it.
Ko::RefT<Ko::Tesu::Kest::Project> loadSampleCell() {
    static const char* const exts[] = {"tesu", nullptr};
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    Ko::RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes));
    Ko::Tesu::Kest::init(*importer);
    Ko::RefT<Ko::Tesu::Kest::Project> p =
        Ko::Tesu::Kest::load(*importer, KO_TEST_SOURCE_DIR "/../../koTesuKest/tests/data/cell.tesu", errors, progress);
    // EXPECT records the failure but does not stop the test, so p is returned even after errors
    // and callers should check it.
    EXPECT_EQ(errors.getNum(), 0u);
    return p;
}

} // namespace KoKestGLTest
