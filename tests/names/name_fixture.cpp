/*
 * Loads a text fixture and offers its coded planes as detector input. One stream is read strictly
 * in order: version line, frame fields, six planes, then an optional network section, so each step
 * must leave it where the next expects to start. Planes are kept as wide integers, the coded ones
 * also as the bytes that Planes() points into.
 */
#include "tests/names/name_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
// Matches the tag word by word, then takes the size from the same line: "plane y 4 2" is followed
// by eight values. Only a wrong tag is reported here; on a short read the caller reports.
bool ReadPlane(std::istream& in, const std::string& tag, FixturePlane& plane) {
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream head(line);
    std::string word;
    for (std::istringstream t(tag); t >> word;) {
        std::string got;
        if (!(head >> got) || got != word) {
            ADD_FAILURE() << "expected '" << tag << "', read '" << line << "'";
            return false;
        }
    }
    if (!(head >> plane.width >> plane.height)) return false;
    plane.values.resize(size_t(plane.width) * plane.height);
    for (int64_t& v : plane.values)
        if (!(in >> v)) return false;
    std::getline(in, line);  // the end of the last row
    return true;
}

std::vector<uint8_t> Bytes(const FixturePlane& p) { return {p.values.begin(), p.values.end()}; }
}  // namespace

// The pointers borrow this fixture's byte vectors, so it must outlive the result. Rows are packed,
// hence stride equals plane width.
NamePlanes NameFixture::Planes() const {
    NamePlanes p;
    p.y = y8.data();
    p.u = u8.data();
    p.v = v8.data();
    p.y_stride = y.width;
    p.u_stride = u.width;
    p.v_stride = v.width;
    p.width = width;
    p.height = height;
    p.chroma_shift_x = chroma_shift_x;
    p.chroma_shift_y = chroma_shift_y;
    p.coding = coding;
    return p;
}

// Pass a fresh f: other_tests is appended to, and has_network is set but not cleared.
bool ReadNameFixture(const std::string& name, NameFixture& f) {
    const std::string path = std::string(ORVANE_NAME_FIXTURES) + "/" + name + ".txt";
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return false;
    }
    std::string line, word, matrix, range;
    std::getline(in, line);
    if (line.rfind("orvane-name-fixture 1", 0) != 0) {
        ADD_FAILURE() << path << ": not a fixture";
        return false;
    }
    in >> word >> f.name >> f.width >> f.height;
    in >> word >> f.chroma_shift_x >> f.chroma_shift_y;
    in >> word >> matrix >> range;
    f.coding.kr = matrix == "bt709" ? 0.2126 : 0.299;
    f.coding.kb = matrix == "bt709" ? 0.0722 : 0.114;
    f.coding.full_range = range == "full";
    in >> word;
    f.map.resize(10);
    for (int64_t& m : f.map) in >> m;
    // Drops the rest of the map line, so that ReadPlane starts on a header. A failed extraction
    // above sticks in the stream and shows in the test of in below.
    std::getline(in, line);
    if (!in || !ReadPlane(in, "plane y", f.y) || !ReadPlane(in, "plane u", f.u) || !ReadPlane(in, "plane v", f.v) ||
        !ReadPlane(in, "canonical y", f.canonical_y) || !ReadPlane(in, "canonical u", f.canonical_u) ||
        !ReadPlane(in, "canonical v", f.canonical_v)) {
        ADD_FAILURE() << path << ": malformed planes";
        return false;
    }
    f.y8 = Bytes(f.y);
    f.u8 = Bytes(f.u);
    f.v8 = Bytes(f.v);
    // A file may end after the planes: the extraction then fails and the result is still true.
    if (in >> word && word == "weights") {
        std::string hash;
        in >> hash;
        f.weights_hash = std::stoull(hash, nullptr, 16);
        std::getline(in, line);
        if (!ReadPlane(in, "candidates", f.candidates) || !ReadPlane(in, "logits", f.logits)) {
            ADD_FAILURE() << path << ": malformed network results";
            return false;
        }
        f.has_network = true;
        while (in >> word && word == "candidate-test") {
            NameFixture::OtherTest t;
            for (int32_t& v : t.settings) in >> v;
            std::getline(in, line);
            if (!in || !ReadPlane(in, "candidates", t.candidates)) {
                ADD_FAILURE() << path << ": malformed candidates of another test";
                return false;
            }
            f.other_tests.push_back(std::move(t));
        }
    }
    return true;
}

// Three layouts, two matrices and two ranges give twelve names, the first
// coding_bt601_limited_420.
std::vector<std::string> CodingFixtureNames() {
    std::vector<std::string> names;
    for (const char* layout : {"420", "422", "444"})
        for (const char* matrix : {"bt601", "bt709"})
            for (const char* range : {"limited", "full"})
                names.push_back(std::string("coding_") + matrix + "_" + range + "_" + layout);
    return names;
}
