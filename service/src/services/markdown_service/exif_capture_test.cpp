/*
 * Tests capture times on photo files built byte by byte, so that each tag, size and offset in them
 * is known and can be damaged on purpose. `tiff_block` makes the Exif data, and `jpeg_with_exif`
 * and `heic_with_exif` wrap that same block in a container. The `ExifFiles` fixture writes the
 * result to disk, and `exif_captured_at` reads it back as it would a real photo. The conversion
 * from date text to RFC 3339 is also tested alone, without files.
 */
#include "services/markdown_service/exif_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/log_capture.h"
#include "services/markdown_service/exif_local_time.h"
#include "services/vault_layout/vault_structure_test_util.h"
#include "time/scoped_tz.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// --- fixture files built byte by byte ---------------------------------------------------------

struct Tag {
  std::uint16_t tag;
  std::string ascii;  // written with its terminating NUL
};

// Writes the low byte first, so 0x9003 is stored as 03 90. It overwrites bytes that are already
// there; the caller must have resized the block first.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each fault spoils one field of an otherwise sound block, so a test can tell what the reader
// saves from the rest.
enum class Fault { none, exif_ifd_loops_to_ifd0, value_past_end };

// A little-endian TIFF block: IFD0 holding only the Exif IFD pointer, then the Exif IFD with
// the given ASCII tags, their values after it.
Bytes tiff_block(const std::vector<Tag>& tags, Fault fault = Fault::none) {
  // The 8-byte header: the "II" mark for little-endian, the number 42, and the offset of IFD0,
  // which follows at once at 8.
  Bytes b(8, 0);
  b[0] = 'I', b[1] = 'I', b[2] = 42, b[3] = 0;
  put32(b, 4, 8);
  // IFD0: one entry.
  std::size_t ifd0 = b.size();
  // A directory is a 2-byte entry count, 12 bytes for each entry and a 4-byte pointer to the next
  // directory. IFD0 therefore takes 18 bytes and the Exif IFD starts at 26.
  b.resize(ifd0 + 2 + 12 + 4, 0);
  put16(b, ifd0, 1);
  std::size_t exif_ifd = b.size();
  put16(b, ifd0 + 2, 0x8769);
  put16(b, ifd0 + 4, 4);  // LONG
  put32(b, ifd0 + 6, 1);
  put32(b, ifd0 + 10, static_cast<std::uint32_t>(exif_ifd));
  put32(b, ifd0 + 14, 0);
  // Exif IFD.
  b.resize(exif_ifd + 2 + 12 * tags.size() + 4, 0);
  put16(b, exif_ifd, static_cast<std::uint16_t>(tags.size()));
  // Taken after the resize, so it marks the end of the directory. The next-directory pointer is
  // the four bytes just before it, which the loop fault overwrites.
  std::size_t values = b.size();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::size_t e = exif_ifd + 2 + 12 * i;
    // The count includes the terminating NUL: a date of 19 characters has a count of 20.
    auto count = static_cast<std::uint32_t>(tags[i].ascii.size() + 1);
    put16(b, e, tags[i].tag);
    put16(b, e + 2, 2);  // ASCII
    put32(b, e + 4, count);
    // TIFF keeps a value of up to four bytes in the entry itself, where an offset would otherwise
    // stand. "abc" with its NUL just fits.
    if (count <= 4) {
      for (std::size_t k = 0; k < tags[i].ascii.size(); ++k)
        b[e + 8 + k] = static_cast<std::uint8_t>(tags[i].ascii[k]);
    } else {
      // Only the last tag is spoiled, so the order in which a test lists its tags decides which
      // value is lost.
      bool past_end = fault == Fault::value_past_end && i + 1 == tags.size();
      // The value is appended right below, so the block's present size is the offset where it will
      // start.
      put32(b, e + 8, past_end ? 0x00FFFFF0u : static_cast<std::uint32_t>(b.size()));
      if (!past_end) {
        b.insert(b.end(), tags[i].ascii.begin(), tags[i].ascii.end());
        b.push_back(0);
        // TIFF wants values to begin at even offsets, so an odd length is padded.
        if (b.size() % 2) b.push_back(0);
      }
    }
  }
  // The Exif IFD's next-directory pointer should be 0; a hostile file points it back at IFD0.
  if (fault == Fault::exif_ifd_loops_to_ifd0) put32(b, values - 4, 8);
  return b;
}

Bytes jpeg_with_exif(const Bytes& tiff) {
  Bytes b{0xFF, 0xD8};
  // A JPEG segment's length counts its own two bytes and the 6-byte Exif mark, but not the FF E1
  // before it. It has 16 bits, so the TIFF block can be at most 65,527 bytes.
  std::size_t len = 2 + 6 + tiff.size();
  // The length is written high byte first, unlike the numbers in the little-endian TIFF block.
  b.insert(b.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
  for (char c : std::string("Exif\0\0", 6)) b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), tiff.begin(), tiff.end());
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Only the start and end markers, with no segment that could hold Exif data.
Bytes plain_jpeg() {
  return {0xFF, 0xD8, 0xFF, 0xD9};
}

// Appends with the high byte first, as HEIF boxes need, whereas `put32` overwrites in place with
// the low byte first.
void be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void be16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void fourcc(Bytes& b, const char* s) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(s[i]));
}
Bytes box(const char* type, const Bytes& body) {
  Bytes b;
  // A box's size includes its own 8 bytes of size and type, so an empty body gives 8.
  be32(b, static_cast<std::uint32_t>(8 + body.size()));
  fourcc(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A HEIF file whose only item is the Exif item, placed after the boxes.
Bytes heic_with_exif(const Bytes& tiff) {
  Bytes ftyp;
  fourcc(ftyp, "heic");
  be32(ftyp, 0);
  fourcc(ftyp, "mif1");
  fourcc(ftyp, "heic");
  Bytes hdlr(8, 0);  // version/flags, pre_defined
  fourcc(hdlr, "pict");
  // Twelve reserved bytes and the NUL of an empty handler name.
  hdlr.resize(hdlr.size() + 12 + 1, 0);
  Bytes infe;
  be32(infe, 0x02000000);  // version 2
  be16(infe, 1);           // item id
  be16(infe, 0);           // protection index
  fourcc(infe, "Exif");
  infe.push_back(0);  // empty item name
  Bytes iinf;
  be32(iinf, 0);
  be16(iinf, 1);
  Bytes infe_box = box("infe", infe);
  iinf.insert(iinf.end(), infe_box.begin(), infe_box.end());
  Bytes payload;
  be32(payload, 6);  // the TIFF header follows "Exif\0\0"
  for (char c : std::string("Exif\0\0", 6)) payload.push_back(static_cast<std::uint8_t>(c));
  payload.insert(payload.end(), tiff.begin(), tiff.end());

  // The Exif item's position has to be written in a box that stands before the item. The offset
  // field is always four bytes wide, so the head has the same length whatever number is put in it.
  auto build = [&](std::uint32_t data_offset) {
    Bytes iloc;
    be32(iloc, 0);         // version 0
    iloc.push_back(0x44);  // offset size 4, length size 4
    iloc.push_back(0x00);  // base offset size 0
    be16(iloc, 1);         // item count
    be16(iloc, 1);         // item id
    be16(iloc, 0);         // data reference index
    be16(iloc, 1);         // extent count
    be32(iloc, data_offset);
    be32(iloc, static_cast<std::uint32_t>(payload.size()));
    Bytes meta;
    be32(meta, 0);
    for (const Bytes& part : {box("hdlr", hdlr), box("iinf", iinf), box("iloc", iloc)})
      meta.insert(meta.end(), part.begin(), part.end());
    Bytes file = box("ftyp", ftyp);
    Bytes meta_box = box("meta", meta);
    file.insert(file.end(), meta_box.begin(), meta_box.end());
    return file;
  };
  // Built once with a dummy offset just to learn its length.
  Bytes head = build(0);
  // The 8 added skips the size and type of the `mdat` box, so the offset lands on the first byte
  // of the payload.
  Bytes file = build(static_cast<std::uint32_t>(head.size() + 8));
  Bytes mdat = box("mdat", payload);
  file.insert(file.end(), mdat.begin(), mdat.end());
  return file;
}

class ExifFiles : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const Bytes& bytes) {
    dir_.write(name, std::string(bytes.begin(), bytes.end()));
    return dir_ / name;
  }
  testing::TempVault dir_;
};

// --- the pure conversion ----------------------------------------------------------------------

TEST(ExifLocalTime, Conversions) {
  struct Case {
    std::string_view date;
    std::optional<std::string_view> offset;
    int default_offset;
    std::optional<std::string> want;
  };
  // The default offset is in seconds east of UTC, so -3600 gives -01:00. The first moment of 1970
  // is refused while the start of 1971 passes, so a zero clock does not count as a date. An
  // impossible day such as 30 February is refused, not carried over into March.
  const Case cases[] = {
      {"2023:05:01 10:20:30", "+02:00", 0, "2023-05-01T10:20:30+02:00"},
      {"2023:05:01 10:20:30", std::nullopt, 3600, "2023-05-01T10:20:30+01:00"},
      {"2023:05:01 10:20:30", std::nullopt, 0, "2023-05-01T10:20:30+00:00"},
      {"2023-05-01 10:20:30", "-05:30", 0, "2023-05-01T10:20:30-05:30"},
      {"  2023:05:01 10:20:30 \n", " +02:00 ", 0, "2023-05-01T10:20:30+02:00"},
      {"2023:05:01 10:20:30", "Z", 7200, "2023-05-01T10:20:30+00:00"},
      {"1971:01:01 00:00:00", std::nullopt, 0, "1971-01-01T00:00:00+00:00"},
      // An unusable offset text falls back to the default.
      {"2023:05:01 10:20:30", "", 3600, "2023-05-01T10:20:30+01:00"},
      {"2023:05:01 10:20:30", "local", -3600, "2023-05-01T10:20:30-01:00"},
      {"2023:05:01 10:20:30", "+25:00", 3600, "2023-05-01T10:20:30+01:00"},
      {"2023:05:01 10:20:30", "+0200", 3600, "2023-05-01T10:20:30+01:00"},
      // Unusable dates.
      {"1970:01:01 00:00:00", std::nullopt, 0, std::nullopt},
      {"0000:00:00 00:00:00", std::nullopt, 0, std::nullopt},
      {"1969:12:31 23:59:59", "+02:00", 0, std::nullopt},
      {"2023:02:30 10:00:00", std::nullopt, 0, std::nullopt},
      {"2023:05:01T10:20:30", std::nullopt, 0, std::nullopt},
      {"2023:05:01", std::nullopt, 0, std::nullopt},
      {"2023/05/01 10:20:30", std::nullopt, 0, std::nullopt},
      {"", std::nullopt, 0, std::nullopt},
      {"    :  :     :  :  ", std::nullopt, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exif_local_time_to_rfc3339(c.date, c.offset, c.default_offset), c.want)
        << c.date << " / " << c.offset.value_or("(none)");
}

// --- reading files ------------------------------------------------------------------------------

TEST_F(ExifFiles, JpegOriginalDateWithItsOffset) {
  // All four tags differ, so taking the wrong date or pairing it with the other offset would show
  // in the result.
  auto path = write("a.jpg", jpeg_with_exif(tiff_block({{0x9003, "2023:05:01 10:20:30"},
                                                        {0x9004, "2020:01:01 00:00:00"},
                                                        {0x9011, "+02:00"},
                                                        {0x9012, "-07:00"}})));
  EXPECT_EQ(exif_captured_at(path), "2023-05-01T10:20:30+02:00");
}

TEST_F(ExifFiles, TagChoiceAndDefaultOffset) {
  // The sign in these zone names is reversed: Etc/GMT-1 is one hour ahead of UTC, hence the +01:00
  // expected below.
  timefmt::ScopedTz tz("Etc/GMT-1");
  struct Case {
    const char* name;
    std::vector<Tag> tags;
    std::optional<std::string> want;
  };
  // A file with an unusable original date gives nothing even when its digitized date is good; the
  // second date is tried only when the first tag is absent.
  const Case cases[] = {
      {"no offset tag: the machine's current offset",
       {{0x9003, "2023:05:01 10:20:30"}},
       "2023-05-01T10:20:30+01:00"},
      {"digitized with its own offset",
       {{0x9004, "2022:12:24 18:00:00"}, {0x9011, "+02:00"}, {0x9012, "-03:00"}},
       "2022-12-24T18:00:00-03:00"},
      {"epoch original does not fall through to digitized",
       {{0x9003, "1970:01:01 00:00:00"}, {0x9004, "2022:12:24 18:00:00"}},
       std::nullopt},
      {"all-zero original", {{0x9003, "0000:00:00 00:00:00"}, {0x9004, "2022:12:24 18:00:00"}}, std::nullopt},
      {"offset tag that is a word",
       {{0x9003, "2023:05:01 10:20:30"}, {0x9011, "abc"}},
       "2023-05-01T10:20:30+01:00"},
      {"offset tags only", {{0x9011, "+02:00"}}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exif_captured_at(write("t.jpg", jpeg_with_exif(tiff_block(c.tags)))), c.want) << c.name;
}

TEST_F(ExifFiles, TiffAndHeicContainers) {
  // The same block serves as a bare TIFF file and as the HEIC file's Exif item, so a difference
  // between the two results points at the container.
  Bytes tiff = tiff_block({{0x9003, "2021:07:04 12:00:01"}, {0x9011, "+09:00"}});
  EXPECT_EQ(exif_captured_at(write("a.tif", tiff)), "2021-07-04T12:00:01+09:00");
  EXPECT_EQ(exif_captured_at(write("a.heic", heic_with_exif(tiff))), "2021-07-04T12:00:01+09:00");
}

TEST_F(ExifFiles, NoDateAndNoLogLine) {
  // With debug lines let through, the empty capture at the end shows that nothing was logged, not
  // that the line was filtered out.
  log::set_filter("debug");
  log::LogCapture capture;
  EXPECT_EQ(exif_captured_at(write("plain.jpg", plain_jpeg())), std::nullopt);
  EXPECT_EQ(exif_captured_at(dir_ / "missing.jpg"), std::nullopt);
  EXPECT_EQ(exif_captured_at(write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'})), std::nullopt);
  // A folder is not a regular file, so it has no bytes to read.
  EXPECT_EQ(exif_captured_at(dir_.path()), std::nullopt);
  // The message after << is evaluated only if the check fails, so `front()` is not called on an
  // empty list.
  EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
}

TEST_F(ExifFiles, RecoverableDamageGivesPartialResultsAndCountsThem) {
  log::set_filter("debug");
  struct Case {
    const char* name;
    Fault fault;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // The offset's value lies past the block's end: the date survives, the offset does not.
      {"value past end", Fault::value_past_end, "2023-05-01T10:20:30-04:00"},
      {"directory loop", Fault::exif_ifd_loops_to_ifd0, "2023-05-01T10:20:30+02:00"},
  };
  // This zone is four hours behind UTC, far from the +02:00 in the file. The result thus tells
  // which offset was used: -04:00 where the file's value is lost, +02:00 where only the directory
  // pointer is bad.
  timefmt::ScopedTz tz("Etc/GMT+4");
  for (const auto& c : cases) {
    // A new capture for each row, so a line logged for an earlier one cannot satisfy the check.
    log::LogCapture capture;
    auto path =
        write("damaged.jpg",
              jpeg_with_exif(tiff_block({{0x9003, "2023:05:01 10:20:30"}, {0x9011, "+02:00"}}, c.fault)));
    EXPECT_EQ(exif_captured_at(path), c.want) << c.name;
    EXPECT_TRUE(capture.contains("tolerated error(s) in " + path.string())) << c.name;
  }
}

// Every prefix of a good file, and files with single bytes changed, are read without a crash
// or a hang; whatever they give is a well-formed capture time or nothing.
TEST_F(ExifFiles, CutAndCorruptedFilesNeverCrash) {
  Bytes tiff =
      tiff_block({{0x9003, "2023:05:01 10:20:30"}, {0x9004, "2023:05:01 10:20:31"}, {0x9011, "+02:00"}});
  for (const Bytes& good : {jpeg_with_exif(tiff), heic_with_exif(tiff), tiff}) {
    // Starts at an empty file and stops one byte short of the whole.
    for (std::size_t len = 0; len < good.size(); ++len) {
      auto got = exif_captured_at(
          write("cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len))));
      // Damage may leave the date readable or change a digit in it, so only the form is checked:
      // 10 characters of date, the T, 8 of time and 6 of offset make 25.
      if (got) {
        EXPECT_EQ(got->size(), 25u) << *got;
      }
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
      // The lowest and highest byte values turn counts, sizes and offsets into very small or very
      // large ones.
      for (std::uint8_t v : {0x00, 0xFF}) {
        // Copied anew for each change, so exactly one position is altered at a time.
        Bytes bad = good;
        bad[at] = v;
        auto got = exif_captured_at(write("bad", bad));
        if (got) {
          EXPECT_EQ(got->size(), 25u) << *got;
        }
      }
    }
  }
}

TEST(ExifLocalTime, CurrentOffsetFollowsTheZone) {
  {
    // The block ends this object's life before the next zone is set, so the two settings do not
    // overlap.
    timefmt::ScopedTz tz("Etc/GMT-1");
    EXPECT_EQ(current_local_offset_seconds(), 3600);
  }
  {
    timefmt::ScopedTz tz("UTC");
    EXPECT_EQ(current_local_offset_seconds(), 0);
  }
}

}  // namespace
}  // namespace tavrin::services
