/*
 * Converts between a Picture and a .BIN file with a SAUCE record. Export appends the EOF character
 * and the record to the cells; import works backwards from the end of the file, stripping record,
 * comments and EOF until only the rows remain. The field offsets are shared by both directions, so
 * they must change together.
 */
#include "picture/bin_format.hpp"

#include <algorithm>
#include <cstring>

#include "base/image_catalogue.hpp"

namespace mlkpic {
namespace {

constexpr std::uint8_t kBinaryText = 5;
constexpr std::uint8_t kIceColours = 0x01;
constexpr std::size_t kCommentLineBytes = 64;
constexpr std::size_t kCommentIdBytes = 5;

// SAUCE field offsets inside the record.
constexpr std::size_t kTitleAt = 7;
constexpr std::size_t kAuthorAt = 42;
constexpr std::size_t kGroupAt = 62;
constexpr std::size_t kDateAt = 82;
constexpr std::size_t kFileSizeAt = 90;
constexpr std::size_t kDataTypeAt = 94;
constexpr std::size_t kFileTypeAt = 95;
constexpr std::size_t kCommentsAt = 104;
constexpr std::size_t kFlagsAt = 105;
constexpr std::size_t kFontAt = 106;

// Cuts text that is too long and pads text that is too short, so exactly `width` bytes are
// written. The record must already reach at + width.
void PutField(std::vector<std::uint8_t>& record, std::size_t at, std::size_t width,
              std::string_view text, std::uint8_t pad) {
  for (std::size_t k = 0; k < width; ++k) {
    record[at + k] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : pad;
  }
}

// Lowest byte first: 40 15 00 00 in hex reads as 0x1540 = 5440, the size of 34 rows. The caller
// must make sure that four bytes follow `at`.
std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> ExportBin(const Picture& picture, const SauceFields& fields) {
  std::vector<std::uint8_t> out(picture.cells);
  out.push_back(kEndOfFile);
  // Starts as zeros, so the parts of the record that are not filled in below stay 0.
  std::vector<std::uint8_t> record(kSauceBytes, 0);
  PutField(record, 0, 7, "SAUCE00", ' ');
  PutField(record, kTitleAt, 35, fields.title, ' ');
  PutField(record, kAuthorAt, 20, fields.author, ' ');
  PutField(record, kGroupAt, 20, fields.group, ' ');
  PutField(record, kDateAt, 8, fields.date, ' ');
  // Counts the cells only, without the EOF character, which lets the import cut the data at the
  // right place.
  const auto size = static_cast<std::uint32_t>(picture.cells.size());
  for (std::size_t k = 0; k < 4; ++k) {
    record[kFileSizeAt + k] = static_cast<std::uint8_t>(size >> (8 * k));
  }
  record[kDataTypeAt] = kBinaryText;
  record[kFileTypeAt] =
      pc::kScreenColumns / 2;  // BinaryText keeps its width, in pairs of columns, here
  record[kCommentsAt] = 0;
  record[kFlagsAt] = kIceColours;
  // This field is padded with zeros, unlike the text fields above, which take spaces.
  PutField(record, kFontAt, 22, "IBM VGA", 0);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

ImportResult ImportBin(std::span<const std::uint8_t> bytes, std::string_view name) {
  ImportResult result;
  const ImageFacts* facts = FindImageFacts(name);
  if (facts == nullptr) {
    result.error = "unknown image '" + std::string(name) + "'";
    return result;
  }
  std::span<const std::uint8_t> data = bytes;
  // The length is tested first, because the comparison reads 128 bytes back from the end.
  if (bytes.size() >= kSauceBytes &&
      std::memcmp(bytes.data() + bytes.size() - kSauceBytes, "SAUCE", 5) == 0) {
    const std::span<const std::uint8_t> record = bytes.last(kSauceBytes);
    if (record[kDataTypeAt] != kBinaryText || record[kFileTypeAt] != pc::kScreenColumns / 2) {
      result.error = "the SAUCE record does not describe 80-column BinaryText";
      return result;
    }
    std::size_t end = bytes.size() - kSauceBytes;
    const std::size_t comments = record[kCommentsAt];
    if (comments > 0) {
      // Two comment lines, for example, take 5 + 2 * 64 = 133 bytes directly before the record.
      const std::size_t block = kCommentIdBytes + comments * kCommentLineBytes;
      // A block longer than the remaining bytes is refused before the subtraction could point in
      // front of the data.
      if (block > end || std::memcmp(bytes.data() + end - block, "COMNT", 5) != 0) {
        result.error = "the SAUCE record announces a comment block that is not there";
        return result;
      }
      end -= block;
    }
    data = bytes.first(end);
    // The recorded size is the data's; trust it over a guess about trailing EOFs.
    const std::uint32_t recorded = ReadLittleEndian32(record, kFileSizeAt);
    // A size of 0 or one larger than the data is ignored, and a single trailing EOF is dropped
    // instead.
    if (recorded != 0 && recorded <= data.size()) {
      data = data.first(recorded);
    } else if (!data.empty() && data.back() == kEndOfFile) {
      data = data.first(data.size() - 1);
    }
  } else if (!data.empty() && data.back() == kEndOfFile && data.size() % pc::kScreenRowBytes == 1) {
    // Without a record, 0x1A could be a real attribute at the end of a row. It is dropped only
    // when it is one byte too many, as in a file of 3201 bytes, which is 20 rows and one byte.
    data = data.first(data.size() - 1);
  }
  if (data.size() % pc::kScreenRowBytes != 0) {
    result.error = "the picture data (" + std::to_string(data.size()) +
                   " bytes) is not a whole number of 160-byte rows";
    return result;
  }
  const auto rows = static_cast<int>(data.size() / pc::kScreenRowBytes);
  if (rows > facts->rows_held) {
    result.error = std::string(name) + " holds " + std::to_string(facts->rows_held) +
                   " rows; the file has " + std::to_string(rows);
    return result;
  }
  // Starts from a full-size blank picture, so a shorter file leaves its missing rows blank. The
  // check above guarantees that the copy fits.
  Picture picture = BlankPicture(name, facts->rows_held);
  std::copy(data.begin(), data.end(), picture.cells.begin());
  int zeros = 0;
  // Steps over the attributes, where 0 is a proper value, and looks at character codes only.
  for (std::size_t at = 0; at < data.size(); at += 2) {
    if (picture.cells[at] == 0) {
      picture.cells[at] = kBlankCharacter;
      ++zeros;
    }
  }
  if (zeros > 0) {
    result.notes.push_back(std::to_string(zeros) + " cells held code 0; they are blanks (32) now");
  }
  result.picture = std::move(picture);
  return result;
}

}  // namespace mlkpic
