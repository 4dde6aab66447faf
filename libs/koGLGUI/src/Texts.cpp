// The texts of the view widgets.
#include "koGLGUI/Texts.h"

namespace Ko::GL::GUI {

// Each text starts with a key in brackets, the namespace and the constant's name without its
// underscore, and the English wording follows; renaming a constant means changing its key too. A
// const at namespace scope has internal linkage unless it was declared extern before, so the
// definitions rely on the included header for being visible to other sources.
const char* const _MonoMode = "[Ko::GL::GUI::MonoMode]Mono";
const char* const _StereoMode = "[Ko::GL::GUI::StereoMode]Quad Buffer Stereo";
const char* const _HIntStereoMode = "[Ko::GL::GUI::HIntStereoMode]Hor. Interlaced Stereo";
const char* const _VIntStereoMode = "[Ko::GL::GUI::VIntStereoMode]Vert. Interlaced Stereo";
const char* const _RedGreenStereoMode = "[Ko::GL::GUI::RedGreenStereoMode]Red - Green";
const char* const _RedBlueStereoMode = "[Ko::GL::GUI::RedBlueStereoMode]Red - Blue";
const char* const _RedCyanStereoMode = "[Ko::GL::GUI::RedCyanStereoMode]Red - Cyan";
const char* const _SideBySideStereoMode = "[Ko::GL::GUI::SideBySideStereoMode]Side-by-Side Stereo";
const char* const _DisplayModeTooltip = "[Ko::GL::GUI::DisplayModeTooltip]Change the display mode.";
// The digits in a constant's name list the markers in its text, here %1, in the form that
// QString::arg replaces. A changed wording must keep the marker, or the value has no place to go.
const char* const _ErrorDisplayMode_1 = "[Ko::GL::GUI::ErrorDisplayMode_1]%1 mode not supported!";
const char* const _ErrorDisplayMode_1_Unknown = "[Ko::GL::GUI::ErrorDisplayMode_1_Unknown]Unknown display mode %1!";
// The compiler joins the two literals, so the blank that ends the first one separates "stereo"
// from "works". The \n starts a second line in the tooltip.
const char* const _AnaglyphStereoWithColorsTooltip =
    "[Ko::GL::GUI::AnaglyphStereoWithColorsTooltip]Suppresses gray level coloring of 3D contents.\n(Anaglyph stereo "
    "works better with gray level images.)";
// A label and its tooltip are separate texts, told apart by the suffix Tooltip in name and key.
const char* const _IncStereoDEyes = "[Ko::GL::GUI::IncStereoDEyes]Broaden Eyes";
const char* const _IncStereoDEyesTooltip = "[Ko::GL::GUI::IncStereoDEyesTooltip]Increase distance of eyes.";
const char* const _DecStereoDEyes = "[Ko::GL::GUI::DecStereoDEyes]Narrow Eyes";
const char* const _DecStereoDEyesTooltip = "[Ko::GL::GUI::DecStereoDEyesTooltip]Decrease distance of eyes.";
const char* const _StereoSwap = "[Ko::GL::GUI::StereoSwap]Stereo Swap";
const char* const _StereoSwapTooltip = "[Ko::GL::GUI::StereoSwapTooltip]Swap left and right eye in stereo display.";
const char* const _View3dLightModeOff = "[Ko::GL::GUI::View3dLightModeOff]No Light";
const char* const _View3dLightModeSun = "[Ko::GL::GUI::View3dLightModeSun]Sun Light";
const char* const _View3dLightModeHead = "[Ko::GL::GUI::View3dLightModeHead]Head Light";
const char* const _View3dLightModeScene = "[Ko::GL::GUI::View3dLightModeScene]Scene Lights";
const char* const _View3dConfigTabFrustum = "[Ko::GL::GUI::View3dConfigTabFrustum]Frustum";
const char* const _View3dConfigFOV = "[Ko::GL::GUI::View3dConfigFOV]Field of View (FoV)";
const char* const _View3dConfigDNear = "[Ko::GL::GUI::View3dConfigDNear]Near Clip Distance (dNear)";
const char* const _View3dConfigDFar = "[Ko::GL::GUI::View3dConfigDFar]Far Clip Distance (dFar)";
const char* const _View3dConfigTabStereo = "[Ko::GL::GUI::View3dConfigTabStereo]Stereo";
// The mono, quad buffer, interlaced and side-by-side texts repeat the wording of the display mode
// texts above under keys of their own, so a new wording has to be made in both places. The three
// colour pairs differ: "Red-Blue Stereo" here, "Red - Blue" above.
const char* const _View3dConfigMonoMode = "[Ko::GL::GUI::View3dConfigMonoMode]Mono";
const char* const _View3dConfigStereoMode = "[Ko::GL::GUI::View3dConfigStereoMode]Quad Buffer Stereo";
const char* const _View3dConfigHIntStereoMode = "[Ko::GL::GUI::View3dConfigHIntStereoMode]Hor. Interlaced Stereo";
const char* const _View3dConfigVIntStereoMode = "[Ko::GL::GUI::View3dConfigVIntStereoMode]Vert. Interlaced Stereo";
const char* const _View3dConfigRedBlueStereoMode = "[Ko::GL::GUI::View3dConfigRedBlueStereoMode]Red-Blue Stereo";
const char* const _View3dConfigRedGreenStereoMode = "[Ko::GL::GUI::View3dConfigRedGreenStereoMode]Red-Green Stereo";
const char* const _View3dConfigRedCyanStereoMode = "[Ko::GL::GUI::View3dConfigRedCyanStereoMode]Red-Cyan Stereo";
const char* const _View3dConfigSideBySideStereoMode =
    "[Ko::GL::GUI::View3dConfigSideBySideStereoMode]Side-by-Side Stereo";
const char* const _View3dConfigAnaglyphStereoWithColors =
    "[Ko::GL::GUI::View3dConfigAnaglyphStereoWithColors]Keep Colors in Anayglyph Stereo";
const char* const _View3dConfigDEyesStereo = "[Ko::GL::GUI::View3dConfigDEyesStereo]Eye Distance (dEyes)";
const char* const _View3dConfigDStereo = "[Ko::GL::GUI::View3dConfigDStereo]Object Distance (d)";
const char* const _View3dConfigSwapStereo = "[Ko::GL::GUI::View3dConfigSwapStereo]Swap left and right eye";
const char* const _View3dConfigStereoHint = "[Ko::GL::GUI::View3dConfigStereoHint]Test left-right-separation";
const char* const _View3dConfigTabBackground = "[Ko::GL::GUI::View3dConfigTabBackground]Background";
// The tab parts the label from the value. The unit is fixed in the text, so the number put in for
// %1 has to be in seconds.
const char* const _StatsTOverall_1 = "[Ko::GL::GUI::StatsTOverall_1]Overall Rendering:\t%1 s";
// Heads the columns for the channel times: two tabs make three columns, the label, left and right.
const char* const _StatsChannelLeftRight = "[Ko::GL::GUI::StatsChannelLeftRight]Channel:\tLeft\tRight";
// Has the same two tabs as the heading, so with equal tab stops %1 stands under Left and %2 under
// Right. Swapping the markers or dropping a tab would put the times under the wrong eye.
const char* const _StatsTChan_1_2 = "[Ko::GL::GUI::StatsTChan_1_2]Channel Rendering:\t%1 s\t%2 s";

} // namespace Ko::GL::GUI
