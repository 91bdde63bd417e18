#include "FontOptionsCompat.h"

#include <gtest/gtest.h>

// The faceplate builds its fonts the JUCE 8 way; on JUCE 7 the stand-in must
// give the default sans-serif typeface at the asked height and style.
TEST (FontOptionsCompat, GivesTheDefaultTypefaceAtTheHeightAndStyle)
{
    const juce::Font bold (juce::FontOptions (juce::String(), 20.16f, juce::Font::bold));
    EXPECT_FLOAT_EQ (bold.getHeight(), 20.16f);
    EXPECT_TRUE (bold.isBold());
    EXPECT_FALSE (bold.isItalic());
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    const juce::Font plain (juce::FontOptions (juce::String(), 12.67f, juce::Font::plain));
    EXPECT_FALSE (plain.isBold());

    // A collapsed display asks for height 0; the font keeps its 0.1 floor.
    const juce::Font tiny (juce::FontOptions (juce::String(), 0.0f, juce::Font::plain));
    EXPECT_FLOAT_EQ (tiny.getHeight(), 0.1f);

    // The system has a typeface behind the default name, with real glyphs.
    EXPECT_GT (bold.getStringWidthFloat ("GAIN REDUCTION"), 100.0f);
}
