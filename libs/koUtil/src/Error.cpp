/*
 * Builds the message texts of the library's error types. A constructor picks a literal, passes it
 * through getLocText and fills the numbered placeholders with compose, so the text is finished
 * once the object exists. Details a handler may need, such as a section name or an error number,
 * are also kept as members. ErrorFile differs: its position stays apart from the text, and
 * getFullText joins the two when it is called. The constructors that take CheckErrNo_, and the
 * ErrorSystem constructor with a text alone, read the platform's last error code, so they must run
 * before another call can change it.
 */
#include <koUtil/Error.h>

#include "platform/ErrorText.h"

namespace Ko {

// The bracketed prefix repeats the constant's qualified name without the underscore, and the
// digits in a name stand for the placeholders in its text. Name, prefix and the arguments given to
// compose have to change together.
const char* const _Abort = "[Ko::Abort]User abort.";
const char* const _ErrorAbort = "[Ko::ErrorAbort]Abort due to previous errors!";
const char* const _ErrorBinaryDecode = "[Ko::ErrorBinaryDecode]Corrupt binary data!";
const char* const _ErrorBinaryDecodeOffs_1 = "[Ko::ErrorBinaryDecodeOffs_1]Corrupt binary data! (Offset: %1)";
const char* const _ErrorConfigSection_1 = "[Ko::ErrorConfigSection_1]Config. section [%1] not found!";
// The entry, %2, comes before the section, %1, in the sentence, yet the arguments still go to
// compose in numeric order: section, then entry.
const char* const _ErrorConfigSection_1_Entry_2 =
    "[Ko::ErrorConfigSection_1_Entry_2]Config. entry %2 not found in section [%1]!";
const char* const _ErrorConfigTypeMismatchSection_1_Entry_2 =
    "[Ko::ErrorConfigTypeMismatchSection_1_Entry_2]Type mismatch in access to config. section [%1] entry %2!";
const char* const _ErrorFileFilePath_1_Text_2 = "[Ko::ErrorFileFilePath_1_Text_2]In file '%1': %2";
const char* const _ErrorFileFilePos_1_Text_2 = "[Ko::ErrorFileFilePos_1_Text_2]In %1: %2";
const char* const _ErrorFilePrematureEOF = "[Ko::ErrorFilePrematureEOF]Premature end of file!";
const char* const _ErrorFileSyntax = "[Ko::ErrorFileSyntax]Wrong syntax!";
const char* const _ErrorLoadFile_1 = "[Ko::ErrorLoadFile_1]Cannot load file '%1'!";
// The _1_2 form differs from its _1 partner by a second line that gives the reason as %2.
const char* const _ErrorLoadFile_1_2 = "[Ko::ErrorLoadFile_1_2]Cannot load file '%1'!\n%2";
const char* const _ErrorNoAssign = "[Ko::ErrorNoAssign]Assignment (=) expected!";
const char* const _ErrorNoRBracket = "[Ko::ErrorNoRBracket]Right bracket (]) expected!";
const char* const _ErrorOpenFile_1 = "[Ko::ErrorOpenFile_1]Cannot open file '%1'!";
const char* const _ErrorOpenFile_1_2 = "[Ko::ErrorOpenFile_1_2]Cannot open file '%1'!\n%2";
const char* const _ErrorOutOfMemory = "[Ko::ErrorOutOfMemory]Out of memory!";
const char* const _ErrorOutOfRange = "[Ko::ErrorOutOfRange]Out of range!";
const char* const _ErrorPropLocked = "[Ko::ErrorPropLocked]Illegal write access to locked property!";
const char* const _ErrorSaveFile_1 = "[Ko::ErrorSaveFile_1]Cannot save file '%1'!";
const char* const _ErrorSaveFile_1_2 = "[Ko::ErrorSaveFile_1_2]Cannot save file '%1'!\n%2";
const char* const _ErrorSpawnDupStdErr = "[Ko::ErrorSpawnDupStdErr]Cannot redirect standard error!";
const char* const _ErrorSpawnDupStdOut = "[Ko::ErrorSpawnDupStdOut]Cannot redirect standard output!";
const char* const _ErrorSpawnPipe = "[Ko::ErrorSpawnPipe]Cannot create pipe!";
const char* const _ErrorSpawnWhatCmd_1_Error_2 = "[Ko::ErrorSpawnWhatCmd_1_Error_2]Execution of '%1' failed!\n%2";
const char* const _ErrorSystemErrno_1_2 = "[Ko::ErrorSystemErrno_1_2]System error %1: %2!";
// The caller's own text takes %1 here, so the error number is %2 and its description %3; in
// _ErrorSystemErrno_1_2 the number is %1.
const char* const _ErrorSystem_1_Errno_2_3 = "[Ko::ErrorSystem_1_Errno_2_3]%1\n(System error %2: %3)";
const char* const _ErrorUnknown = "[Ko::ErrorUnknown]Unspecific system error!";
const char* const _Error_1_OutOfRange = "[Ko::Error_1_OutOfRange]Value %1 out of range!";
const char* const _Error_1_OutOfRange_2_3 = "[Ko::Error_1_OutOfRange_2_3]Value %1 out of range [%2, %3]!";
const char* const _Errors_1 = "[Ko::Errors_1]%1 previous errors!";
const char* const _MathErrorDomainWhat = "[Ko::MathErrorDomainWhat]Domain error!";

namespace {

// getLocText gets the unfilled literal, which is the same for every file; the file name goes in
// only afterwards.
std::string fileText(const char* literal, const std::string& fileName) {
    return compose(getLocText(literal), fileName);
}

std::string fileText(const char* literal, const std::string& fileName, const std::string& text) {
    return compose(getLocText(literal), fileName, text);
}

// The "_1_2" form with the C library's text of errno, or the "_1" form when
// errno is 0. errno is left as it was found, so the caller can still test it.
std::string fileTextErrNo(const char* literal1, const char* literal12, const std::string& fileName, int errNo) {
    std::string text =
        errNo == 0 ? fileText(literal1, fileName) : fileText(literal12, fileName, Platform::errnoText(errNo));
    // Building the text may itself change the error code. That is why errNo arrives as a value
    // read beforehand and is written back only after the text is complete.
    Platform::setLastErrorCode(errNo);
    return text;
}

} // namespace

// --- Error -----------------------------------------------------------------

std::string Error::getFullText() const { return text; }

// Error::log and ErrorFile::log live with the log (Log.cpp).

Abort::Abort() : Error(getLocText(_Abort)) {}

// The count is kept as a number too, so a handler need not parse it out of the text.
Errors::Errors(std::uint32_t aNum) : Error(compose(getLocText(_Errors_1), aNum)), num(aNum) {}

ErrorBadAlloc::ErrorBadAlloc() : Error(getLocText(_ErrorOutOfMemory)) {}

ErrorOutOfRange::ErrorOutOfRange() : Error(getLocText(_ErrorOutOfRange)) {}

// --- Configuration ---------------------------------------------------------

ErrorConfigSection::ErrorConfigSection(const char* aSection)
    : ErrorConfig(compose(getLocText(_ErrorConfigSection_1), aSection)), section(aSection ? aSection : "") {}

// A null section or entry is stored as an empty string, because constructing a std::string from a
// null pointer is undefined behaviour.
ErrorConfigEntry::ErrorConfigEntry(const char* aSection, const char* aEntry)
    : ErrorConfig(compose(getLocText(_ErrorConfigSection_1_Entry_2), aSection, aEntry)),
      section(aSection ? aSection : ""),
      entry(aEntry ? aEntry : "") {}

// Stores null names as empty strings, like ErrorConfigEntry. The separate type lets a handler tell
// an entry of the wrong type from a missing one.
ErrorConfigTypeMismatch::ErrorConfigTypeMismatch(const char* aSection, const char* aEntry)
    : ErrorConfig(compose(getLocText(_ErrorConfigTypeMismatchSection_1_Entry_2), aSection, aEntry)),
      section(aSection ? aSection : ""),
      entry(aEntry ? aEntry : "") {}

// --- Properties and encoded bytes -------------------------------------------

ErrorPropLocked::ErrorPropLocked(Prop& aProp) : Error(getLocText(_ErrorPropLocked)), prop(&aProp) {}

ErrorBinaryDecode::ErrorBinaryDecode() : Error(getLocText(_ErrorBinaryDecode)) {}

// The offset goes into the text and into the member; the constructor without an argument sets
// neither.
ErrorBinaryDecode::ErrorBinaryDecode(std::uint64_t aOffset)
    : Error(compose(getLocText(_ErrorBinaryDecodeOffs_1), aOffset)), offset(aOffset) {}

// --- Files without a position -----------------------------------------------

ErrorOpenFile::ErrorOpenFile(const std::string& fileName) : Error(fileText(_ErrorOpenFile_1, fileName)) {}
// aText becomes the second line as it stands, without passing through getLocText, so it has to
// arrive already localized.
ErrorOpenFile::ErrorOpenFile(const std::string& fileName, const std::string& aText)
    : Error(fileText(_ErrorOpenFile_1_2, fileName, aText)) {}
// The unnamed tag only selects this overload. Construct the error directly after the failed call:
// the code is read as an argument, before any of the text is built, but a call made in between
// could already have replaced it.
ErrorOpenFile::ErrorOpenFile(const std::string& fileName, CheckErrNo_)
    : Error(fileTextErrNo(_ErrorOpenFile_1, _ErrorOpenFile_1_2, fileName, Platform::lastErrorCode())) {}

ErrorLoadFile::ErrorLoadFile(const std::string& fileName) : Error(fileText(_ErrorLoadFile_1, fileName)) {}
ErrorLoadFile::ErrorLoadFile(const std::string& fileName, const std::string& aText)
    : Error(fileText(_ErrorLoadFile_1_2, fileName, aText)) {}
ErrorLoadFile::ErrorLoadFile(const std::string& fileName, CheckErrNo_)
    : Error(fileTextErrNo(_ErrorLoadFile_1, _ErrorLoadFile_1_2, fileName, Platform::lastErrorCode())) {}

ErrorSaveFile::ErrorSaveFile(const std::string& fileName) : Error(fileText(_ErrorSaveFile_1, fileName)) {}
ErrorSaveFile::ErrorSaveFile(const std::string& fileName, const std::string& aText)
    : Error(fileText(_ErrorSaveFile_1_2, fileName, aText)) {}
// Closing or deleting a half-written file can set a new error code, so this error has to be built
// before such cleanup.
ErrorSaveFile::ErrorSaveFile(const std::string& fileName, CheckErrNo_)
    : Error(fileTextErrNo(_ErrorSaveFile_1, _ErrorSaveFile_1_2, fileName, Platform::lastErrorCode())) {}

// --- Files with a position ----------------------------------------------------

ErrorFile::ErrorFile(const std::string& fileName, const std::string& aText)
    : Error(aText), pos(RefT<FilePath>(new FilePath(fileName))) {}

std::string ErrorFile::getFullText() const {
    std::string where = pos.getLocText();
    if (where.empty()) return text;
    return compose(getLocText(_ErrorFileFilePos_1_Text_2), where, text);
}

ErrorFilePrematureEOF::ErrorFilePrematureEOF(const std::string& fileName)
    : ErrorFile(fileName, getLocText(_ErrorFilePrematureEOF)) {}
// Carries line and column along for getFullText; the overload above serves callers that know only
// the file name.
ErrorFilePrematureEOF::ErrorFilePrematureEOF(const FilePos& aPos)
    : ErrorFile(aPos, getLocText(_ErrorFilePrematureEOF)) {}

ErrorFileSyntax::ErrorFileSyntax(const std::string& fileName) : ErrorFile(fileName, getLocText(_ErrorFileSyntax)) {}
ErrorFileSyntax::ErrorFileSyntax(const FilePos& aPos) : ErrorFile(aPos, getLocText(_ErrorFileSyntax)) {}

// --- Operating system --------------------------------------------------------

ErrorSystem::ErrorSystem(int aErrNo)
    : Error(compose(getLocText(_ErrorSystemErrno_1_2), aErrNo, Platform::errnoText(aErrNo))), errNo(aErrNo) {}

ErrorSystem::ErrorSystem(const std::string& aText, int aErrNo)
    : Error(compose(getLocText(_ErrorSystem_1_Errno_2_3), aText, aErrNo, Platform::errnoText(aErrNo))), errNo(aErrNo) {}

// Delegates so that the number in the text, its description and errNo all come from one read of
// the error code.
ErrorSystem::ErrorSystem(const std::string& aText) : ErrorSystem(aText, Platform::lastErrorCode()) {}

} // namespace Ko
