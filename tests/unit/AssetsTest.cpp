// The faceplate pictures are compiled in as resources, and the drawing code
// places them by fixed points: the knob's pivot and pointer tip, the toggle's
// pivots and ball, the lamp's centre, and the background's crop and holes.
// These tests decode each resource the way an editor does and check that the
// pixels really have those features where the drawing code expects them.

#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
struct Resource
{
    const char* name;
    const char* data;
    int size;
    int width, height;
    bool hasAlpha;
};

const Resource resources[] = {
    { "background", BinaryData::_Ombrel_background_png, BinaryData::_Ombrel_background_pngSize, 1774, 887, false },
    { "knob", BinaryData::knobA_png, BinaryData::knobA_pngSize, 1254, 1254, true },
    { "toggle up", BinaryData::toggleUp_png, BinaryData::toggleUp_pngSize, 1254, 1254, true },
    { "toggle down", BinaryData::toggleDown_png, BinaryData::toggleDown_pngSize, 1254, 1254, true },
    { "lamp off", BinaryData::pilotLampOff_png, BinaryData::pilotLampOff_pngSize, 1254, 1254, true },
    { "lamp on", BinaryData::pilotLampOn_png, BinaryData::pilotLampOn_pngSize, 1254, 1254, true },
};

juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// A pixel counts as part of the subject from half coverage up: the soft rim
// is one or two pixels wide, so this is the silhouette to within a pixel.
constexpr int solidAlpha = 128;

void forEachSolidPixel (const juce::Image& image, const std::function<void (int, int)>& visit)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() >= solidAlpha)
                visit (x, y);
}

float luminance (juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}
} // namespace

TEST (Assets, EveryResourceDecodesToItsSizeAndChannels)
{
    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.name);
        const auto image = decode (r.data, r.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), r.width);
        EXPECT_EQ (image.getHeight(), r.height);
        EXPECT_EQ (image.hasAlphaChannel(), r.hasAlpha);
    }
}

TEST (Assets, CutOutsHaveClearSurroundsAndNearlyOpaqueSubjects)
{
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        juce::Point<int> insideSubject;
    };
    const Case cases[] = {
        { "knob", BinaryData::knobA_png, BinaryData::knobA_pngSize, { 627, 650 } },
        { "knob skirt", BinaryData::knobA_png, BinaryData::knobA_pngSize, { 627 + 360, 650 } },
        { "toggle up", BinaryData::toggleUp_png, BinaryData::toggleUp_pngSize, { 627 + 250, 710 } },
        { "toggle up ball", BinaryData::toggleUp_png, BinaryData::toggleUp_pngSize, { 627, 150 } },
        { "toggle down", BinaryData::toggleDown_png, BinaryData::toggleDown_pngSize, { 627 - 250, 465 } },
        { "toggle down ball", BinaryData::toggleDown_png, BinaryData::toggleDown_pngSize, { 627, 1025 } },
        { "lamp off", BinaryData::pilotLampOff_png, BinaryData::pilotLampOff_pngSize, { 627, 590 } },
        { "lamp on", BinaryData::pilotLampOn_png, BinaryData::pilotLampOn_pngSize, { 627, 590 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        const int last = image.getWidth() - 1;

        for (auto corner : { juce::Point<int> (0, 0), { last, 0 }, { 0, last }, { last, last } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0);

        const auto alpha = image.getPixelAt (c.insideSubject.x, c.insideSubject.y).getAlpha();
        EXPECT_GE (alpha, 249);
        EXPECT_LE (alpha, 254);
    }
}

TEST (Assets, KnobPointerTipIsTheFarthestSolidPixelFromThePivot)
{
    const auto knob = decode (BinaryData::knobA_png, BinaryData::knobA_pngSize);
    ASSERT_TRUE (knob.isValid());

    // Measured from pixel centres, as the pivot (627, 650) is a pixel corner.
    juce::Point<int> farthest;
    double farthestDistance = 0.0;
    forEachSolidPixel (knob, [&] (int x, int y) {
        const double d = std::hypot (x + 0.5 - 627.0, y + 0.5 - 650.0);
        if (d > farthestDistance)
        {
            farthestDistance = d;
            farthest = { x, y };
        }
    });

    EXPECT_NEAR (farthestDistance, 549.0, 3.0);
    EXPECT_NEAR (farthest.x, 620, 3);
    EXPECT_NEAR (farthest.y, 101, 3);
}

TEST (Assets, ToggleBallsEndWhereTheLeverIsDrawn)
{
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        int expectedTop, expectedBottom;
    };
    // Up: the ball's top is the picture's highest solid row. Down: its bottom
    // is the lowest. The other end is the flange, which the editor centres
    // on the panel hole through the pivot.
    const Case cases[] = {
        { "up", BinaryData::toggleUp_png, BinaryData::toggleUp_pngSize, 112, 710 + 290 },
        { "down", BinaryData::toggleDown_png, BinaryData::toggleDown_pngSize, 465 - 290, 1063 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        int top = image.getHeight(), bottom = -1, left = image.getWidth(), right = -1;
        forEachSolidPixel (image, [&] (int x, int y) {
            top = std::min (top, y);
            bottom = std::max (bottom, y);
            left = std::min (left, x);
            right = std::max (right, x);
        });

        EXPECT_NEAR (top, c.expectedTop, 3);
        EXPECT_NEAR (bottom, c.expectedBottom, 3);
        // The switch stands on the vertical through the pivot x = 627.
        EXPECT_NEAR ((left + right + 1) / 2.0, 627.0, 2.0);
    }
}

TEST (Assets, LampsShareOneOutlineCentredOnTheLamp)
{
    const auto off = decode (BinaryData::pilotLampOff_png, BinaryData::pilotLampOff_pngSize);
    const auto on = decode (BinaryData::pilotLampOn_png, BinaryData::pilotLampOn_pngSize);
    ASSERT_TRUE (off.isValid());
    ASSERT_TRUE (on.isValid());

    int top = off.getHeight(), bottom = -1, left = off.getWidth(), right = -1;
    forEachSolidPixel (off, [&] (int x, int y) {
        top = std::min (top, y);
        bottom = std::max (bottom, y);
        left = std::min (left, x);
        right = std::max (right, x);
    });
    EXPECT_NEAR ((left + right + 1) / 2.0, 627.0, 2.0);
    EXPECT_NEAR ((top + bottom + 1) / 2.0, 590.0, 2.0);
    EXPECT_NEAR ((right + 1 - left) / 2.0, 290.0, 4.0);

    // The lit picture is faded in over the unlit one: away from the rim their
    // coverage must agree, or a ghost edge would show.
    const juce::Image::BitmapData a (off, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (on, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const int da = a.getPixelColour (x, y).getAlpha();
            const int db = b.getPixelColour (x, y).getAlpha();
            if (std::abs (da - db) > 2)
                FAIL() << "alpha differs at " << x << ", " << y << ": " << da << " vs " << db;
        }
}

TEST (Assets, BackgroundHolesAreDarkAndTheCropLiesOnThePlate)
{
    const auto background = decode (BinaryData::_Ombrel_background_png, BinaryData::_Ombrel_background_pngSize);
    ASSERT_TRUE (background.isValid());

    struct Hole
    {
        const char* name;
        int x, y;
    };
    const Hole holes[] = {
        { "limit toggle", 144, 564 },   { "lamp", 263, 564 },      { "gain knob", 493, 536 },
        { "meter switch", 1536, 362 }, { "peak knob", 1280, 536 }, { "power toggle", 1537, 545 },
        { "meter zero", 888, 600 },
    };
    for (const auto& h : holes)
    {
        SCOPED_TRACE (h.name);
        EXPECT_LT (luminance (background.getPixelAt (h.x, h.y)), 40.0f);
    }

    // The light margin around the plate...
    for (auto p : { juce::Point<int> (4, 4), { 1769, 4 }, { 887, 60 }, { 887, 840 } })
        EXPECT_GT (luminance (background.getPixelAt (p.x, p.y)), 150.0f) << p.toString();

    // ...never reaches into the crop the editor shows: its whole border is
    // dark plate.
    const juce::Rectangle<int> crop (20, 111, 1736, 640);
    auto expectOnPlate = [&] (int x, int y) {
        const auto l = luminance (background.getPixelAt (x, y));
        if (l >= 110.0f)
            ADD_FAILURE() << "crop edge pixel " << x << ", " << y << " is light: " << l;
    };
    for (int x = crop.getX(); x < crop.getRight(); ++x)
    {
        expectOnPlate (x, crop.getY());
        expectOnPlate (x, crop.getBottom() - 1);
    }
    for (int y = crop.getY(); y < crop.getBottom(); ++y)
    {
        expectOnPlate (crop.getX(), y);
        expectOnPlate (crop.getRight() - 1, y);
    }
}
