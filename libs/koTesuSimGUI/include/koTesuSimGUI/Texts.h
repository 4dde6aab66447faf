// The texts of the simulation view, for the localised-text lookup
// (Ko::getLocText). Each is "[Ko::Tesu::Sim::GUI::<key>]<default text>".
#pragma once

namespace Ko::Tesu::Sim::GUI {

extern const char* const _StatsGraphActions; //!< "Actions"
extern const char* const _StatsGraphMtlFlow; //!< "Material Flow"
extern const char* const _StatsGraphKin;     //!< "Kin. Solver"
extern const char* const _StatsGraphVCD;     //!< "Volume Collision Det."
extern const char* const _StatsGraphSense;   //!< "Sensor Eval."
extern const char* const _StatsGraphCopy;    //!< "Data Transfer"
extern const char* const _StatsGraphStep;    //!< "Complete Step"
extern const char* const _StatsGraphRepeat;  //!< "Repeat Rate"
extern const char* const _View3dFPS_1;       //!< "%1 FPS"

} // namespace Ko::Tesu::Sim::GUI
