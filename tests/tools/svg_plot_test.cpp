// Tests of the bird's-eye plot: well-formed XML with one mark per populated
// detection, placed by the sensor's pose.
#include "fsrl/tool/svg_plot.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using radar_service::CornerRadarDetections;
using radar_service::Mode;
using radar_service::QualityAggregated;
using radar_service::RadarDetection;

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
};

struct Parsed {
    bool well_formed{false};
    std::string error;
    std::vector<Element> elements;
    std::string text;
};

Parsed ParseXml(const std::string& xml) {
    Parsed parsed;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            Element element{name, {}};
            for (int i = 0; attributes[i] != nullptr; i += 2) {
                element.attributes[attributes[i]] = attributes[i + 1];
            }
            static_cast<Parsed*>(data)->elements.push_back(element);
        },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        static_cast<Parsed*>(data)->text.append(text, static_cast<std::size_t>(length));
    });
    parsed.well_formed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    if (!parsed.well_formed) {
        parsed.error = XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    return parsed;
}

std::vector<Element> Detections(const Parsed& parsed) {
    std::vector<Element> marks;
    for (const Element& element : parsed.elements) {
        const auto found = element.attributes.find("class");
        if (found != element.attributes.end() && found->second == "detection") {
            marks.push_back(element);
        }
    }
    return marks;
}

CornerRadarDetections Scan(std::size_t populated) {
    CornerRadarDetections scan;
    auto detections = scan.detections();
    for (std::size_t i = 0U; i < detections.size(); ++i) {
        const bool used = i < populated;
        detections[i] =
            RadarDetection{20.0F,
                           0.0F,
                           0.01F * static_cast<float>(i),
                           0.0F,
                           used ? 1.0F + static_cast<float>(i) : 0.0F,
                           0.0F,
                           i % 2U == 0U,
                           static_cast<Mode>(i % 4U),
                           used ? QualityAggregated::kHigh : QualityAggregated::kUnknown};
    }
    scan.set_detections(detections);
    auto info = scan.info();
    info.set_scan_id(77U);
    info.set_mounting_information({3.7F, 0.85F, 0.7853982F});
    scan.set_info(info);
    return scan;
}

TEST(RenderSvg, OneMarkPerPopulatedDetection) {
    for (const std::size_t populated : {0U, 1U, 137U, 200U}) {
        SCOPED_TRACE(populated);
        const Parsed parsed = ParseXml(fsrl::tool::RenderSvg(Scan(populated), 1500000));
        ASSERT_TRUE(parsed.well_formed) << parsed.error;
        ASSERT_FALSE(parsed.elements.empty());
        EXPECT_EQ(parsed.elements.front().name, "svg");
        EXPECT_EQ(Detections(parsed).size(), populated);
        EXPECT_NE(parsed.text.find("FSRL scan 77 at 1.500 s"), std::string::npos);
    }
}

TEST(RenderSvg, ColoursByModeAndRingsCoverTheFarthestDetection) {
    const Parsed parsed = ParseXml(fsrl::tool::RenderSvg(Scan(120), 0));
    ASSERT_TRUE(parsed.well_formed) << parsed.error;
    std::map<std::string, std::string> colour_of_mode;
    const std::vector<Element> marks = Detections(parsed);
    for (const Element& mark : marks) {
        const std::size_t number = std::stoul(mark.attributes.at("data-number"));
        const std::string mode = std::to_string(number % 4U);
        const auto [it, inserted] = colour_of_mode.emplace(mode, mark.attributes.at("fill"));
        EXPECT_EQ(it->second, mark.attributes.at("fill")) << "one colour per mode";
    }
    EXPECT_EQ(colour_of_mode.size(), 4U);
    std::size_t rings = 0U;
    for (const Element& element : parsed.elements) {
        rings += element.attributes.count("class") != 0U && element.attributes.at("class") == "ring"
                     ? 1U
                     : 0U;
    }
    EXPECT_EQ(rings, 5U) << "120 m needs rings at 25 to 125 m";
}

TEST(RenderSvg, DetectionsArePlacedByTheSensorPose) {
    // One detection straight ahead of a sensor looking 90 degrees left: it
    // lies to the left of the sensor, at the sensor's height on the canvas.
    CornerRadarDetections scan = Scan(0);
    auto detections = scan.detections();
    detections[0] = RadarDetection{
        20.0F, 0.0F, 0.0F, 0.0F, 10.0F, 0.0F, false, Mode::kNearRange, QualityAggregated::kMid};
    scan.set_detections(detections);
    auto info = scan.info();
    info.set_mounting_information({2.0F, 1.0F, 1.5707964F});
    scan.set_info(info);
    const Parsed parsed = ParseXml(fsrl::tool::RenderSvg(scan, 0));
    ASSERT_TRUE(parsed.well_formed) << parsed.error;
    const std::vector<Element> marks = Detections(parsed);
    ASSERT_EQ(marks.size(), 1U);
    const double cx = std::stod(marks[0].attributes.at("cx"));
    const double cy = std::stod(marks[0].attributes.at("cy"));
    EXPECT_LT(cx, 400.0 - 100.0) << "left of the sensor (canvas centre)";
    EXPECT_NEAR(cy, 400.0, 0.5);
}

}  // namespace
