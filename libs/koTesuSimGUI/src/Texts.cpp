/*
 * Holds the texts of the statistics plot and the frame rate display, each as a key in square
 * brackets followed by the English wording; StatsPlot passes the graph names through getLocText()
 * before showing them.
 */
#include "koTesuSimGUI/Texts.h"

namespace Ko::Tesu::Sim::GUI {

const char* const _StatsGraphActions = "[Ko::Tesu::Sim::GUI::StatsGraphActions]Actions";
const char* const _StatsGraphMtlFlow = "[Ko::Tesu::Sim::GUI::StatsGraphMtlFlow]Material Flow";
const char* const _StatsGraphKin = "[Ko::Tesu::Sim::GUI::StatsGraphKin]Kin. Solver";
const char* const _StatsGraphVCD = "[Ko::Tesu::Sim::GUI::StatsGraphVCD]Volume Collision Det.";
const char* const _StatsGraphSense = "[Ko::Tesu::Sim::GUI::StatsGraphSense]Sensor Eval.";
const char* const _StatsGraphCopy = "[Ko::Tesu::Sim::GUI::StatsGraphCopy]Data Transfer";
const char* const _StatsGraphStep = "[Ko::Tesu::Sim::GUI::StatsGraphStep]Complete Step";
const char* const _StatsGraphRepeat = "[Ko::Tesu::Sim::GUI::StatsGraphRepeat]Repeat Rate";
// The %1 marks the place of the number and must survive translation.
const char* const _View3dFPS_1 = "[Ko::Tesu::Sim::GUI::View3dFPS_1]%1 FPS";

} // namespace Ko::Tesu::Sim::GUI
