// Verification of body prototypes: finds index buffers that do not fit their
// vertex buffers and collision buffers that do not fit together, reports
// them and, when asked, repairs them.
#pragma once

#include <koTesuKest/geometry/BodyProto.h>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class Project;

extern const char* const _ErrorBodyProtoGeoCorrupt;
extern const char* const _ErrorBodyProto_1_VtxBufsEmpty;
extern const char* const _ErrorBodyProtoGPrims_1_2_IdxBufsEmpty;
extern const char* const _ErrorBodyProtoGPrims_1_2_IdxBufsCorrupt;
extern const char* const _ErrorBodyProtoVCDIdxBufCorrupt;
extern const char* const _ErrorBodyProtoVCDAABBBufCorrupt;
extern const char* const _ErrorEmptyBodyProto;
extern const char* const _InfoVerifyGeo;
extern const char* const _InfoVerifyGeo_1_BodyProtosDone;
extern const char* const _InfoVerifyGeoDelete_1_EmptyBodyProtos;
extern const char* const _InfoVerifyGeoDeleteDone;

/// Checks one prototype. Without `repair` every finding is added to the
/// error manager; with it the findings are only logged as warnings and the
/// prototype is repaired. True only when it was repaired.
bool verifyGeo(BodyProto& proto, bool repair, ErrorManager& errorManager);
/// Checks every prototype of the project; with `repair` prototypes left
/// without geometry leave the project. True when any was repaired.
bool verifyGeo(Project& project, bool repair, ErrorManager& errorManager, Progress& progress);
/// No collision body and no entry in any index map.
bool isGeoEmpty(const BodyProto& proto);
/// Whether the collision tree stays within its buffers: every inner node's
/// children follow it inside the tree, every leaf's triangle is in the
/// collision triangle list and its corners among the vertices of the leaf's
/// type. True without a tree. The collision tests read the tree unchecked;
/// verifyGeo reports a tree that is not sound as a corrupt tree buffer.
bool isVCDTreeSound(const BodyProto& proto);

} // namespace Ko::Tesu::Kest
