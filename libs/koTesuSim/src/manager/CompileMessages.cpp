/*
 * Defines the texts that the compile steps report, each as a bracketed name followed by the
 * English wording. The bracketed part repeats the constant's own name without the leading
 * underscore, so the two have to be changed together. Callers pass a constant through getLocText
 * and fill %1, %2 and so on with compose, whose arguments follow the placeholder numbers and not
 * their place in the sentence. A const pointer at namespace scope has internal linkage unless an
 * earlier declaration makes it extern, so the include is needed for other files to link to these.
 */
#include <koTesuSim/manager/CompileMessages.h>

namespace Ko::Tesu::Sim {

const char* const _ErrorVCDEps_1 = "[Ko::Tesu::Sim::ErrorVCDEps_1]Invalid VCD distance %1!";
const char* const _ErrorNoCompileFct =
    "[Ko::Tesu::Sim::ErrorNoCompileFct]No matching compiler found!\n(Missing plug-in?)";
const char* const _ErrorExtTimeInPortType =
    "[Ko::Tesu::Sim::ErrorExtTimeInPortType]Wrong type '%1' of external time input port! Only integral and "
    "floating-point types allowed.";
const char* const _ErrorNoObjType = "[Ko::Tesu::Sim::ErrorNoObjType]Missing role! (Neither product nor resource.)";
const char* const _ErrorNoResourceBody = "[Ko::Tesu::Sim::ErrorNoResourceBody]Wrong body! (Not a resource.)";
// The index is counted from zero: callers pass the loop index of the entry, or the index of the
// first missing one.
const char* const _ErrorField_1_Index_2_NotConnected =
    "[Ko::Tesu::Sim::ErrorField_1_Index_2_NotConnected]%1[%2] not connected (or connection broken)!";
const char* const _ErrorField_1_Connected_2_Disabled =
    "[Ko::Tesu::Sim::ErrorField_1_Connected_2_Disabled]%1 connected to disabled %2!";
const char* const _ErrorField_1_Index_2_Connected_3_Disabled =
    "[Ko::Tesu::Sim::ErrorField_1_Index_2_Connected_3_Disabled]%1[%2] connected to disabled %3!";
// Reported as a note at the disabled object itself, right after the error at the object that links
// to it.
const char* const _InfoDisabled = "[Ko::Tesu::Sim::InfoDisabled]disabled.";
// The last argument is itself a finished text, for example _ErrorNoResourceBody, and gets a line
// of its own.
const char* const _ErrorField_1_WrongValueText_2 =
    "[Ko::Tesu::Sim::ErrorField_1_WrongValueText_2]Wrong value in %1!\n%2";
const char* const _ErrorField_1_WrongValue_2_Text_3 =
    "[Ko::Tesu::Sim::ErrorField_1_WrongValue_2_Text_3]Wrong value %2 in %1!\n%3";
const char* const _ErrorField_1_Index_2_WrongValueText_3 =
    "[Ko::Tesu::Sim::ErrorField_1_Index_2_WrongValueText_3]Wrong value in %1[%2]!\n%3";
const char* const _ErrorField_1_Index_2_WrongValue_3_Text_4 =
    "[Ko::Tesu::Sim::ErrorField_1_Index_2_WrongValue_3_Text_4]Wrong value %3 in %1[%2]!\n%4";
// The field comes first in the arguments although the count is read first.
const char* const _WarnField_1_2_ExtraValues =
    "[Ko::Tesu::Sim::WarnField_1_2_ExtraValues]%2 unused extra values in %1!";
const char* const _ErrorEmptyTrack = "[Ko::Tesu::Sim::ErrorEmptyTrack]Empty track!";
const char* const _ErrorNoSegment = "[Ko::Tesu::Sim::ErrorNoSegment]Wrong segment type!";
const char* const _ErrorDisassmblyNumProducts =
    "[Ko::Tesu::Sim::ErrorDisassmblyNumProducts]Invalid number of products!\nNumber of product joints must match "
    "number of output buffers.";
const char* const _ErrorNYI = "[Ko::Tesu::Sim::ErrorNYI]Sorry, not yet implemented!";
const char* const _WarnSnapJointsEmpty =
    "[Ko::Tesu::Sim::WarnSnapJointsEmpty]Snapping enabled and restricted but no accepted joint found!";
const char* const _WarnSnapBodiesEmpty =
    "[Ko::Tesu::Sim::WarnSnapBodiesEmpty]Snapping enabled and restricted but no accepted body found!";
const char* const _WarnSnapTracksEmpty =
    "[Ko::Tesu::Sim::WarnSnapTracksEmpty]Snapping enabled and restricted but no accepted track found!";
const char* const _WarnNoFixBody = "[Ko::Tesu::Sim::WarnNoFixBody]Not connected to a static body";
const char* const _ErrorBody_1_Selfconnection =
    "[Ko::Tesu::Sim::ErrorBody_1_Selfconnection]Joint connects body '%1' to itself!";
const char* const _ErrorBody_1_Body_2_AlreadyConnected =
    "[Ko::Tesu::Sim::ErrorBody_1_Body_2_AlreadyConnected]Body '%1' and body '%2' already connected by other joint!";
// Goes with _InfoPrevId_1: this one marks the later definition, the note marks the one that was
// kept.
const char* const _ErrorDupId_1 = "[Ko::Tesu::Sim::ErrorDupId_1]Duplicated identifier '%1'!";
const char* const _InfoPrevId_1 = "[Ko::Tesu::Sim::InfoPrevId_1]Previous definition of identifer '%1'.";

} // namespace Ko::Tesu::Sim
