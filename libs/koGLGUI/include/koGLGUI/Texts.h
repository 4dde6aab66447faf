// The texts of the view widgets, for the localised-text lookup (Ko::getLocText).
//
// Each is "[Ko::GL::GUI::<key>]<default text>": display and stereo modes,
// light modes, the view configuration dialog and the rendering statistics.
// The message catalogues translate them by their keys.
#pragma once

namespace Ko::GL::GUI {

extern const char* const _MonoMode;                   //!< "Mono"
extern const char* const _StereoMode;                 //!< "Quad Buffer Stereo"
extern const char* const _HIntStereoMode;             //!< "Hor. Interlaced Stereo"
extern const char* const _VIntStereoMode;             //!< "Vert. Interlaced Stereo"
extern const char* const _RedGreenStereoMode;         //!< "Red - Green"
extern const char* const _RedBlueStereoMode;          //!< "Red - Blue"
extern const char* const _RedCyanStereoMode;          //!< "Red - Cyan"
extern const char* const _SideBySideStereoMode;       //!< "Side-by-Side Stereo"
extern const char* const _DisplayModeTooltip;         //!< "Change the display mode."
extern const char* const _ErrorDisplayMode_1;         //!< "%1 mode not supported!"
extern const char* const _ErrorDisplayMode_1_Unknown; //!< "Unknown display mode %1!"
extern const char* const
    _AnaglyphStereoWithColorsTooltip; //!< "Suppresses gray level coloring of 3D contents. (Anaglyph stereo works better with gray level images.)"
extern const char* const _IncStereoDEyes;                       //!< "Broaden Eyes"
extern const char* const _IncStereoDEyesTooltip;                //!< "Increase distance of eyes."
extern const char* const _DecStereoDEyes;                       //!< "Narrow Eyes"
extern const char* const _DecStereoDEyesTooltip;                //!< "Decrease distance of eyes."
extern const char* const _StereoSwap;                           //!< "Stereo Swap"
extern const char* const _StereoSwapTooltip;                    //!< "Swap left and right eye in stereo display."
extern const char* const _View3dLightModeOff;                   //!< "No Light"
extern const char* const _View3dLightModeSun;                   //!< "Sun Light"
extern const char* const _View3dLightModeHead;                  //!< "Head Light"
extern const char* const _View3dLightModeScene;                 //!< "Scene Lights"
extern const char* const _View3dConfigTabFrustum;               //!< "Frustum"
extern const char* const _View3dConfigFOV;                      //!< "Field of View (FoV)"
extern const char* const _View3dConfigDNear;                    //!< "Near Clip Distance (dNear)"
extern const char* const _View3dConfigDFar;                     //!< "Far Clip Distance (dFar)"
extern const char* const _View3dConfigTabStereo;                //!< "Stereo"
extern const char* const _View3dConfigMonoMode;                 //!< "Mono"
extern const char* const _View3dConfigStereoMode;               //!< "Quad Buffer Stereo"
extern const char* const _View3dConfigHIntStereoMode;           //!< "Hor. Interlaced Stereo"
extern const char* const _View3dConfigVIntStereoMode;           //!< "Vert. Interlaced Stereo"
extern const char* const _View3dConfigRedBlueStereoMode;        //!< "Red-Blue Stereo"
extern const char* const _View3dConfigRedGreenStereoMode;       //!< "Red-Green Stereo"
extern const char* const _View3dConfigRedCyanStereoMode;        //!< "Red-Cyan Stereo"
extern const char* const _View3dConfigSideBySideStereoMode;     //!< "Side-by-Side Stereo"
extern const char* const _View3dConfigAnaglyphStereoWithColors; //!< "Keep Colors in Anayglyph Stereo"
extern const char* const _View3dConfigDEyesStereo;              //!< "Eye Distance (dEyes)"
extern const char* const _View3dConfigDStereo;                  //!< "Object Distance (d)"
extern const char* const _View3dConfigSwapStereo;               //!< "Swap left and right eye"
extern const char* const _View3dConfigStereoHint;               //!< "Test left-right-separation"
extern const char* const _View3dConfigTabBackground;            //!< "Background"
extern const char* const _StatsTOverall_1;                      //!< "Overall Rendering: %1 s"
extern const char* const _StatsChannelLeftRight;                //!< "Channel: Left Right"
extern const char* const _StatsTChan_1_2;                       //!< "Channel Rendering: %1 s %2 s"

} // namespace Ko::GL::GUI
