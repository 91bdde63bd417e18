#pragma once

#include <juce_graphics/juce_graphics.h>

// JUCE 8 builds fonts from a FontOptions value; JUCE 7 has no such class and
// takes the height and style directly. This stand-in keeps the JUCE 8 call
// sites unchanged on JUCE 7: it carries a typeface name, a height and style
// flags, and turns into a juce::Font wherever one is expected. On JUCE 8 and
// later the framework's own class is used and this header adds nothing.
#if JUCE_MAJOR_VERSION < 8

namespace juce
{

class FontOptions
{
public:
    FontOptions() = default;

    explicit FontOptions (float fontHeight, int fontStyleFlags = Font::plain)
        : height (fontHeight), styleFlags (fontStyleFlags)
    {
    }

    FontOptions (const String& typefaceName, float fontHeight, int fontStyleFlags)
        : name (typefaceName), height (fontHeight), styleFlags (fontStyleFlags)
    {
    }

    FontOptions withName (const String& typefaceName) const    { auto o = *this; o.name = typefaceName; return o; }
    FontOptions withHeight (float fontHeight) const            { auto o = *this; o.height = fontHeight; return o; }
    FontOptions withStyle (int fontStyleFlags) const           { auto o = *this; o.styleFlags = fontStyleFlags; return o; }

    String getName() const noexcept                            { return name; }
    float getHeight() const noexcept                           { return height; }
    int getStyleFlags() const noexcept                         { return styleFlags; }

    // An empty name means the default sans-serif typeface, as in JUCE 8.
    // Both Font constructors clamp the height to 0.1..10000, the same limits
    // FontOptions applies.
    operator Font() const
    {
        if (name.isEmpty())
            return Font (height, styleFlags);

        return Font (name, height, styleFlags);
    }

private:
    String name;
    float height = 14.0f;
    int styleFlags = Font::plain;
};

} // namespace juce

#endif
