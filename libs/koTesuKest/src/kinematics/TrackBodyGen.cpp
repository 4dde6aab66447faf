#include <koTesuKest/kinematics/TrackBodyGen.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Track.h>

namespace Ko::Tesu::Kest {

RefT<BodyProto> buildTrackBodyProto(Track& track, ErrorManager&, Progress&) {
    RefT<BodyProto> proto(new BodyProto());
    proto->name.set(track.name.get());
    return proto;
}

} // namespace Ko::Tesu::Kest
