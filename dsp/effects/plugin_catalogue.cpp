/*
 * Keeps the identity of the effects in one constant table and looks records up by label. Metadata
 * classes take their record by position, through the catalogue_index values, so the row order is
 * part of the contract. Callers that know only a label go through find_plugin_info, which scans
 * the same rows. Both routes lead into static storage, so the pointers and references they yield
 * stay valid for the whole run.
 */
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

namespace {
// Each row points at this one string, so an edit here changes the maker throughout the catalogue.
constexpr const char* maker = "Zov Chorus";
// Shared in the same way. Being constexpr, both pointers let the table be initialised at compile
// time, before constructors of static objects run.
constexpr const char* rights = "Copyright Zov Chorus contributors";
}  // namespace

// Rows are tied to catalogue_index by position: catalogue_transient_designer is 47, so
// TransientDesigner must stay the 48th row. Inserting a row above it means renumbering the enum
// values after that point and raising catalogue_size. Raising the size without adding a row would
// leave a record with a null label, which find_plugin_info cannot compare. The id is no key: 34068
// stands on Pulsator, RingModulator, Vocoder and Equalizer30Band, while each label occurs once.
const plugin_info_record plugin_catalogue[catalogue_size] = {
    {33917, "Flanger", "Zov Flanger", maker, rights, "ModulatorPlugin"},
    {33924, "Phaser", "Zov Phaser", maker, rights, "ModulatorPlugin"},
    {34049, "MultiChorus", "Zov Multi Chorus", maker, rights, "ModulatorPlugin"},
    {34068, "Pulsator", "Zov Pulsator", maker, rights, "ModulatorPlugin"},
    {34068, "RingModulator", "Zov Ring Modulator", maker, rights, "ModulatorPlugin"},
    {33918, "Reverb", "Zov Reverb", maker, rights, "ReverbPlugin"},
    {33919, "Filter", "Zov Filter", maker, rights, "FilterPlugin"},
    {33951, "KeyFilter", "Zov Key Filter", maker, rights, "FilterPlugin"},
    {33842, "EnvelopeFilter", "Zov Envelope Filter", maker, rights, "FilterPlugin"},
    {34201, "Emphasis", "Zov Emphasis", maker, rights, "FilterPlugin"},
    {34068, "Vocoder", "Zov Vocoder", maker, rights, "FilterPlugin"},
    {33922, "VintageDelay", "Zov Vintage Delay", maker, rights, "DelayPlugin"},
    {33925, "CompensationDelay", "Zov Compensation Delay Line", maker, rights, "DelayPlugin"},
    {33922, "ReverseDelay", "Zov Reverse Delay", maker, rights, "DelayPlugin"},
    {33923, "RotarySpeaker", "Zov Rotary Speaker", maker, rights, "SimulatorPlugin"},
    {5513, "Vinyl", "Zov Vinyl", maker, rights, "SimulatorPlugin"},
    {34184, "TapeSimulator", "Zov Tape Simulator", maker, rights, "SimulatorPlugin"},
    {34167, "MonoCompressor", "Zov Mono Compressor", maker, rights, "CompressorPlugin"},
    {34050, "Compressor", "Zov Compressor", maker, rights, "CompressorPlugin"},
    {34071, "SidechainCompressor", "Zov Sidechain Compressor", maker, rights, "CompressorPlugin"},
    {34070, "MultibandCompressor", "Zov Multiband Compressor", maker, rights, "CompressorPlugin"},
    {34069, "Deesser", "Zov Deesser", maker, rights, "CompressorPlugin"},
    {34051, "Gate", "Zov Gate", maker, rights, "ExpanderPlugin"},
    {34052, "SidechainGate", "Zov Sidechain Gate", maker, rights, "ExpanderPlugin"},
    {34053, "MultibandGate", "Zov Multiband Gate", maker, rights, "ExpanderPlugin"},
    {34081, "Limiter", "Zov Limiter", maker, rights, "LimiterPlugin"},
    {34080, "MultibandLimiter", "Zov Multiband Limiter", maker, rights, "LimiterPlugin"},
    {34082, "SidechainLimiter", "Zov Sidechain Limiter", maker, rights, "LimiterPlugin"},
    {34065, "Equalizer5Band", "Zov Equalizer 5 Band", maker, rights, "EQPlugin"},
    {34066, "Equalizer8Band", "Zov Equalizer 8 Band", maker, rights, "EQPlugin"},
    {34067, "Equalizer12Band", "Zov Equalizer 12 Band", maker, rights, "EQPlugin"},
    {34068, "Equalizer30Band", "Zov Equalizer 30 Band", maker, rights, "EQPlugin"},
    {34069, "XOver2Band", "Zov X-Over 2 Band", maker, rights, "UtilityPlugin"},
    {34069, "XOver3Band", "Zov X-Over 3 Band", maker, rights, "UtilityPlugin"},
    {34069, "XOver4Band", "Zov X-Over 4 Band", maker, rights, "UtilityPlugin"},
    {34185, "MonoInput", "Zov Mono Input", maker, rights, "UtilityPlugin"},
    {34219, "ControlTest", "Zov Control Test", maker, rights, "UtilityPlugin"},
    {34096, "Saturator", "Zov Saturator", maker, rights, "DistortionPlugin"},
    {34183, "Crusher", "Zov Crusher", maker, rights, "DistortionPlugin"},
    {34083, "PerceptClipper", "Zov Perceptual Clipper", maker, rights, "DistortionPlugin"},
    {34097, "Exciter", "Zov Exciter", maker, rights, "SpectralPlugin"},
    {34098, "BassEnhancer", "Zov Bass Enhancer", maker, rights, "SpectralPlugin"},
    {34184, "StereoTools", "Zov Stereo Tools", maker, rights, "SpatialPlugin"},
    {33057, "MultibandEnhancer", "Zov Multiband Enhancer", maker, rights, "SpatialPlugin"},
    {33059, "MultiSpread", "Zov Multi Spread", maker, rights, "SpatialPlugin"},
    {33926, "PrecedenceEnhancer", "Zov Precedence Stereo Enhancer", maker, rights, "SpatialPlugin"},
    {34184, "Analyzer", "Zov Analyzer", maker, rights, "AnalyserPlugin"},
    {34184, "TransientDesigner", "Zov Transient Designer", maker, rights, "EnvelopePlugin"},
    {33920, "Monosynth", "Zov Monosynth", maker, rights, "InstrumentPlugin"},
    {33921, "Organ", "Zov Organ", maker, rights, "InstrumentPlugin"},
    {34560, "SoundFontPlayer", "Zov Sound Font Player", maker, rights, "InstrumentPlugin"},
    {34561, "Wavetable", "Zov Wavetable", maker, rights, "InstrumentPlugin"},
    {34218, "Pitch", "Zov Pitch Tools", maker, rights, "PitchPlugin"},
};

// The match is exact and case-sensitive: "MultiChorus" finds row 2, while "multichorus" or the
// display form "Multi Chorus" gives null. The result points into the static table, so the caller
// must not free it.
const plugin_info_record* find_plugin_info(std::string_view label) noexcept {
    for (const plugin_info_record& record : plugin_catalogue) {
        // Compares characters, not pointers, and by length, so the label passed in need not end in
        // a null.
        if (label == record.label) {
            return &record;
        }
    }
    return nullptr;
}

}  // namespace effects
