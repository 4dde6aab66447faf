// The texts of the project compiler's messages: errors, warnings and notes
// about the model, each with its catalogue key. Compose them with
// Ko::compose(Ko::getLocText(literal), ...). Three of them are declared where
// the nodes that also raise them are: _ErrorSyntax (core/Error.h),
// _ErrorField_1_NotConnected (flow/Buffer.h) and _ErrorNoProductProto
// (flow/operations/Source.h).
#pragma once

namespace Ko::Tesu::Sim {

extern const char* const _ErrorVCDEps_1;     //!< "Invalid VCD distance %1!"
extern const char* const _ErrorNoCompileFct; //!< "No matching compiler found! / (Missing plug-in?)"
extern const char* const
    _ErrorExtTimeInPortType; //!< "Wrong type '%1' of external time input port! Only integral and floating-point types allowed."
extern const char* const _ErrorNoObjType;                    //!< "Missing role! (Neither product nor resource.)"
extern const char* const _ErrorNoResourceBody;               //!< "Wrong body! (Not a resource.)"
extern const char* const _ErrorField_1_Index_2_NotConnected; //!< "%1[%2] not connected (or connection broken)!"
extern const char* const _ErrorField_1_Connected_2_Disabled; //!< "%1 connected to disabled %2!"
extern const char* const _ErrorField_1_Index_2_Connected_3_Disabled; //!< "%1[%2] connected to disabled %3!"
extern const char* const _InfoDisabled;                              //!< "disabled."
extern const char* const _ErrorField_1_WrongValueText_2;             //!< "Wrong value in %1! / %2"
extern const char* const _ErrorField_1_WrongValue_2_Text_3;          //!< "Wrong value %2 in %1! / %3"
extern const char* const _ErrorField_1_Index_2_WrongValueText_3;     //!< "Wrong value in %1[%2]! / %3"
extern const char* const _ErrorField_1_Index_2_WrongValue_3_Text_4;  //!< "Wrong value %3 in %1[%2]! / %4"
extern const char* const _WarnField_1_2_ExtraValues;                 //!< "%2 unused extra values in %1!"
extern const char* const _ErrorEmptyTrack;                           //!< "Empty track!"
extern const char* const _ErrorNoSegment;                            //!< "Wrong segment type!"
extern const char* const
    _ErrorDisassmblyNumProducts; //!< "Invalid number of products! / Number of product joints must match number of output buffers."
extern const char* const _ErrorNYI;            //!< "Sorry, not yet implemented!"
extern const char* const _WarnSnapJointsEmpty; //!< "Snapping enabled and restricted but no accepted joint found!"
extern const char* const _WarnSnapBodiesEmpty; //!< "Snapping enabled and restricted but no accepted body found!"
extern const char* const _WarnSnapTracksEmpty; //!< "Snapping enabled and restricted but no accepted track found!"
extern const char* const _WarnNoFixBody;       //!< "Not connected to a static body"
extern const char* const _ErrorBody_1_Selfconnection; //!< "Joint connects body '%1' to itself!"
extern const char* const
    _ErrorBody_1_Body_2_AlreadyConnected; //!< "Body '%1' and body '%2' already connected by other joint!"
extern const char* const _ErrorDupId_1;   //!< "Duplicated identifier '%1'!"
extern const char* const _InfoPrevId_1;   //!< "Previous definition of identifer '%1'."

} // namespace Ko::Tesu::Sim
