// The field-list listeners of a thread: they hear the fields coming to and
// going from the objects that report their field lists, before the
// objects' own slots, on the thread that changes the object only.
#include <koKest/FieldT.h>
#include <koKest/Object.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ko::Kest::Field;
using Ko::Kest::FieldInt;
using Ko::Kest::Object;

/// Writes each report as "+name@index" or "-name@index" to `log`.
struct FieldListLogger : Ko::Kest::FieldListListener {
    explicit FieldListLogger(std::vector<std::string>& aLog, std::string aTag = std::string())
        : log(aLog), tag(std::move(aTag)) {}
    ~FieldListLogger() { Ko::Kest::unlistenToFieldLists(*this); }
    void onFieldAdded(Object& obj, const Object::SigAddFieldData& data) override {
        log.push_back(tag + "+" + obj.getField(data.index)->getName() + "@" + std::to_string(data.index));
        if (onReport) onReport();
    }
    void onFieldRemoved(Object&, const Object::SigRemoveFieldData& data) override {
        log.push_back(tag + "-" + data.field->getName() + "@" + std::to_string(data.index));
        if (onReport) onReport();
    }
    std::vector<std::string>& log;
    std::string tag;
    std::function<void()> onReport;
};

/// An object of two fields whose signals log as "slot+..." and "slot-...".
struct ObjectOfTwoLoggedFields {
    explicit ObjectOfTwoLoggedFields(std::vector<std::string>& log) {
        new FieldInt(obj, "a");
        new FieldInt(obj, "b");
        obj.sigAddField.connect([&log, this](const Object::SigAddFieldData& d) {
            log.push_back("slot+" + obj.getField(d.index)->getName() + "@" + std::to_string(d.index));
        });
        obj.sigRemoveField.connect([&log](const Object::SigRemoveFieldData& d) {
            log.push_back("slot-" + d.field->getName() + "@" + std::to_string(d.index));
        });
    }
    Object obj;
};

TEST(FieldListListener, HearsAReportingObjectBeforeItsSlotsAndNoOtherObject) {
    struct Row {
        const char* what;
        std::function<void(Object&)> change;
        std::vector<std::string> reported; //!< by a reporting object, its slots' lines included
    };
    const Row rows[] = {
        {"appended", [](Object& o) { new FieldInt(o, "c"); }, {"+c@2", "slot+c@2"}},
        {"inserted", [](Object& o) { new FieldInt(o, 1, "c"); }, {"+c@1", "slot+c@1"}},
        {"removed", [](Object& o) { o.removeField(0); }, {"-a@0", "slot-a@0"}},
        {"removed by reference",
         [](Object& o) { o.removeField(*o.getField(o.getNumFields() - 1)); },
         {"-b@1", "slot-b@1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> log;
        FieldListLogger listener(log);
        Ko::Kest::listenToFieldLists(listener);
        Ko::Kest::listenToFieldLists(listener); // once however often
        ObjectOfTwoLoggedFields silent(log);
        row.change(silent.obj);
        // An object that does not report has its slots alone.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("slot", 0), 0u);
        log.clear();
        ObjectOfTwoLoggedFields reporting(log);
        reporting.obj.reportFieldList();
        row.change(reporting.obj);
        EXPECT_EQ(log, row.reported);
        log.clear();
        Ko::Kest::unlistenToFieldLists(listener);
        row.change(reporting.obj);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("slot", 0), 0u);
    }
}

TEST(FieldListListener, HearsOnlyTheThreadItListensOn) {
    std::vector<std::string> mainLog, otherLog;
    FieldListLogger mainListener(mainLog, "main");
    Ko::Kest::listenToFieldLists(mainListener);
    Object obj;
    obj.reportFieldList();
    std::thread([&] {
        FieldListLogger otherListener(otherLog, "other");
        Ko::Kest::listenToFieldLists(otherListener);
        new FieldInt(obj, "x");
    }).join();
    new FieldInt(obj, "y");
    EXPECT_EQ(otherLog, (std::vector<std::string>{"other+x@0"}));
    EXPECT_EQ(mainLog, (std::vector<std::string>{"main+y@1"}));
}

TEST(FieldListListener, OneComingDuringAReportHearsTheNextAndOneGoingHearsNoMore) {
    std::vector<std::string> log;
    FieldListLogger first(log, "1"), second(log, "2"), third(log, "3");
    Ko::Kest::listenToFieldLists(first);
    Ko::Kest::listenToFieldLists(second);
    // The first, at its first report, lets the second go and the third come.
    first.onReport = [&] {
        Ko::Kest::unlistenToFieldLists(second);
        Ko::Kest::listenToFieldLists(third);
        first.onReport = nullptr;
    };
    Object obj;
    obj.reportFieldList();
    new FieldInt(obj, "a");
    new FieldInt(obj, "b");
    EXPECT_EQ(log, (std::vector<std::string>{"1+a@0", "1+b@1", "3+b@1"}));
}

} // namespace
