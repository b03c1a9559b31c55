// Fixture of the polygon, polygon set and coordinate-system tests: polygons
// made from and read back into coordinate lists, streams written to and
// read from memory, and the python writer of streams (ply_stream.py) as the
// independent reference for their bytes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../vv/vv_fixture.h"
#include "../xdr/memory_bf.h"
#include "ipj/ipj.h"
#include "ply/ply.h"
#include "pply/pply.h"
#include "vv/vv.h"

using Vertices = std::vector<std::pair<double, double>>;

class PolygonTest : public VectorOpsTest {
protected:
  PLY *Polygon(const Vertices &vertices) {
    PLY *ply = hCreat_PLY(ap_);
    EXPECT_NE(ply, nullptr);
    std::vector<double> xs, ys;
    for (const auto &[x, y] : vertices) {
      xs.push_back(x);
      ys.push_back(y);
    }
    VV *x = From<double>(kDouble_GS, xs);
    VV *y = From<double>(kDouble_GS, ys);
    EXPECT_EQ(sLoadVV_PLY(ply, x, y), 0);
    Destr_VV(x);
    Destr_VV(y);
    return ply;
  }
  Vertices VerticesOf(PLY *ply) {
    VV *x = Make(kDouble_GS, 0);
    VV *y = Make(kDouble_GS, 0);
    EXPECT_EQ(sUnLoadVV_PLY(ply, x, y), 0);
    std::vector<double> xs = Values<double>(x, kDouble_GS), ys = Values<double>(y, kDouble_GS);
    Destr_VV(x);
    Destr_VV(y);
    Vertices out;
    for (size_t i = 0; i < xs.size(); ++i) out.emplace_back(xs[i], ys[i]);
    return out;
  }
  std::vector<PLY_EDGE> EdgesOf(PLY *ply) {
    std::vector<PLY_EDGE> out;
    if (!ply->edges) return out;
    for (int32_t i = 0; i < Len_VV(ply->edges); ++i) {
      PLY_EDGE edge;
      EXPECT_EQ(GetE_VV(ply->edges, i, &edge), 0);
      out.push_back(edge);
    }
    return out;
  }

  // The bytes an object writes into an empty file; the file must end
  // after them.
  template <class Object, class Writer>
  std::string Written(Object *object, Writer writer, int16_t expected = 0) {
    std::string bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    EXPECT_EQ(writer(object, file), expected);
    EXPECT_EQ(file->xTell(), expected == 0 ? static_cast<int64_t>(bytes.size()) : 0);
    file->Destroy();
    return bytes;
  }
  std::string Serial(PLY *ply, int16_t expected = 0) { return Written(ply, sSerial_PLY, expected); }
  std::string Serial(PPLY *set) { return Written(set, sSerial_PPLY); }
  std::string Serial(IPJ *ipj) { return Written(ipj, sSerial_IPJ); }

  // Reads an object after a prefix: on success the file must lie right
  // after the stream, on failure back at its start.
  template <class Object, class Reader>
  Object *ReadWith(const std::string &stream, Reader reader) {
    std::string bytes = "pre" + stream + "post";
    IBF *file = MemoryBF(ap_, &bytes);
    file->xSeek(static_cast<int64_t>(3), 0);
    Object *object = reader(file);
    EXPECT_EQ(file->xTell(), object ? static_cast<int64_t>(3 + stream.size()) : 3);
    file->Destroy();
    return object;
  }
  PLY *ReadPLY(const std::string &stream) {
    return ReadWith<PLY>(stream, [this](IBF *file) { return hCreatS_PLY(ap_, file); });
  }
  PPLY *ReadPPLY(const std::string &stream) { return ReadWith<PPLY>(stream, hCreatS_PPLY); }
  IPJ *ReadIPJ(const std::string &stream) { return ReadWith<IPJ>(stream, hCreatS_IPJ); }

  // Answers of the python writer, one a request; streams come back as
  // bytes, refusals as "error <number> <parameter>".
  std::vector<std::string> Writer(std::vector<std::string> requests) {
    // One request a line.
    for (std::string &request : requests) std::replace(request.begin(), request.end(), '\n', ' ');
    std::vector<std::string> answers = Python(TestFile("ply/ply_stream.py"), requests);
    EXPECT_EQ(answers.size(), requests.size());
    answers.resize(requests.size());
    for (std::string &answer : answers)
      if (answer.rfind("error", 0) != 0) answer = Unhex(answer);
    return answers;
  }
  std::string Write(const std::string &request) { return Writer({request})[0]; }

  static std::string Json(const Vertices &vertices) {
    std::string out = "[";
    char number[64];
    for (size_t i = 0; i < vertices.size(); ++i) {
      std::snprintf(number, sizeof number, "%s[%.17g, %.17g]", i ? ", " : "", vertices[i].first,
                    vertices[i].second);
      out += number;
    }
    return out + "]";
  }
  static std::string PlyRequest(const Vertices &vertices, const std::string &more = "") {
    return R"({"op": "ply", "vertices": )" + Json(vertices) + more + "}";
  }

  // The newest record's message without the message file's leading blank.
  std::string Message() {
    std::string text = LastMessage();
    return text.empty() || text[0] != ' ' ? text : text.substr(1);
  }
  static std::string Hex(const std::string &bytes) { return numpy_oracle::Hex(bytes); }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  // Stream and block stamps are random; the writer's are 0x00100001.  Every
  // header of a stream or block, nested ones included, gets that stamp.
  static std::string SameStamps(std::string bytes) {
    static const std::string stamp("\x01\x00\x10\x00", 4);
    for (size_t at = 0; at + 12 <= bytes.size(); ++at) {
      if (bytes.compare(at, 4, "\xFF\x00\xF0\x0F", 4) == 0 || bytes.compare(at, 4, "\xFF\x00\xE1\x1E", 4) == 0)
        bytes.replace(at + 8, 4, stamp);
    }
    return bytes;
  }
};
