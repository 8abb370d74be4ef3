#include "integrations/metadata/snapshot_reply_text.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "integrations/metadata/schema_hash.hpp"
#include "support/byte_scan.hpp"
#include "support/digest.hpp"
#include "support/json_record.hpp"
#include "support/json_write.hpp"

namespace velmorant {
namespace {

template <class Record, std::size_t I>
constexpr std::string_view key_at() {
  return std::get<I>(RecordDescription<Record>::fields).key;
}

// What stands before each member of a record's text: "{" or ",", the quoted key and ":".
template <class Record>
auto member_openers() {
  constexpr std::size_t count = std::tuple_size_v<decltype(RecordDescription<Record>::fields)>;
  std::array<std::string, count> openers;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... field) {
        ((openers[i] = std::string(i == 0 ? "{" : ",") + '"' + std::string(field.key) + "\":", ++i), ...);
      },
      RecordDescription<Record>::fields);
  return openers;
}

struct RecordOpeners {
  std::array<std::string, 6> object = member_openers<MetadataObject>();
  std::array<std::string, 5> field = member_openers<MetadataField>();
  std::array<std::string, 2> reference = member_openers<MetadataReference>();
};

const RecordOpeners& openers() {
  static const RecordOpeners built;
  return built;
}

constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";

// The escaped bytes of a text that needs escapes, without the quotes around them.
std::string escaped_inside(std::string_view text) {
  std::string quoted;
  append_json_string(quoted, text);
  return quoted.substr(1, quoted.size() - 2);
}

// Counts what a Writer would write: the two walk the model through the same emit functions below, so
// the reserved size and the written text cannot drift apart.
class Counter {
 public:
  void put(std::string_view bytes) { size_ += bytes.size(); }
  void put(char) { ++size_; }
  void inside(std::string_view text, bool plain) {
    size_ += plain ? text.size() : escaped_inside(text).size();
  }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

class Writer {
 public:
  explicit Writer(char* at) : at_(at) {}
  void put(std::string_view bytes) {
    byte_scan::copy_bytes(at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }
  void put(char c) { *at_++ = c; }
  void inside(std::string_view text, bool plain) {
    if (plain) {
      put(text);
    } else {
      put(escaped_inside(text));
    }
  }
  char* at() const { return at_; }

 private:
  char* at_;
};

template <class Out>
void emit_text(Out& out, std::string_view text, bool plain) {
  out.put('"');
  out.inside(text, plain);
  out.put('"');
}

template <class Out>
void emit_text(Out& out, const EdmxEntityModel& model, EdmxText text) {
  emit_text(out, model.text(text), text.plain);
}

template <class Out>
void emit_boolean(Out& out, bool value) {
  out.put(value ? kTrue : kFalse);
}

template <class Out, class T, class EmitOne>
void emit_list(Out& out, std::span<const T> items, EmitOne emit_one) {
  out.put('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.put(',');
    emit_one(items[i]);
  }
  out.put(']');
}

template <class Out>
void emit_object(Out& out, const EdmxEntityModel& model, const ClassifiedObject& object) {
  const RecordOpeners& o = openers();
  const EdmxEntityType& type = model.entity_types[object.entity_type];
  const std::string_view resource_name = model.text(object.resource_name);
  out.put(o.object[0]);
  emit_text(out, object_short_name(resource_name), object.resource_name.plain);
  out.put(o.object[1]);
  emit_text(out, resource_name, object.resource_name.plain);
  out.put(o.object[2]);
  emit_text(out, EnumDescription<ObjectKind>::wire_names[static_cast<std::size_t>(object.kind)], true);
  out.put(o.object[3]);
  emit_list(out, model.properties_of(type), [&](const EdmxProperty& property) {
    out.put(o.field[0]);
    emit_text(out, model, property.name);
    out.put(o.field[1]);
    emit_text(out, model, property.type_name);
    out.put(o.field[2]);
    emit_boolean(out, property.nullable);
    out.put(o.field[3]);
    emit_boolean(out, property.is_key);
    out.put(o.field[4]);
    emit_boolean(out, property.is_reference);
    out.put('}');
  });
  out.put(o.object[4]);
  emit_list(out, model.keys_of(type), [&](EdmxText key) { emit_text(out, model, key); });
  out.put(o.object[5]);
  emit_list(out, model.navigation_properties_of(type), [&](const EdmxNavigationProperty& navigation) {
    out.put(o.reference[0]);
    emit_text(out, model, navigation.name);
    out.put(o.reference[1]);
    emit_text(out, model, navigation.type_name);
    out.put('}');
  });
  out.put('}');
}

// The warnings' array, each text written from its entity type's name between the fixed head and tail.
template <class Out>
void emit_warnings(Out& out, const EdmxEntityModel& model, const ClassifiedModel& classified) {
  emit_list(out, std::span<const UnpublishedType>(classified.unpublished), [&](const UnpublishedType& type) {
    const EdmxText name = model.entity_types[type.entity_type].name;
    out.put('"');
    out.put(kUnpublishedWarningHead);
    out.inside(model.text(name), name.plain);
    out.put(kUnpublishedWarningTail);
    out.put('"');
  });
}

// The objects are handed to the digest in slices of about this size as they are written.
constexpr std::size_t kHashSlice = std::size_t{64} << 10;

// The schema hash of the objects' bytes, taken on a thread of its own a slice behind the writer: the
// digest takes longer than writing the text, and the two then overlap instead of adding up. Where no
// thread can be started, each slice is hashed as it is handed over.
class TrailingDigest {
 public:
  explicit TrailingDigest(const char* begin) : begin_(begin) {
    digest_.update("{");
    try {
      hasher_ = std::thread([this] { hash_until_closed(); });
    } catch (const std::system_error&) {
      // hashed inline below
    } catch (const std::bad_alloc&) {
      // likewise
    }
  }
  TrailingDigest(const TrailingDigest&) = delete;
  TrailingDigest& operator=(const TrailingDigest&) = delete;
  ~TrailingDigest() {
    if (!hasher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      handed_over_.closed = true;
    }
    changed_.notify_one();
    hasher_.join();
  }

  // The bytes up to `end` are written and will not change.
  void publish(const char* end) { hand_over({static_cast<std::size_t>(end - begin_), false}); }
  // The last of the bytes: `end` is where the hashed text ends.
  void close(const char* end) { hand_over({static_cast<std::size_t>(end - begin_), true}); }
  // The digest, once every byte handed over has been hashed.
  Sha256Digest finish() {
    if (hasher_.joinable()) hasher_.join();
    digest_.update("}");
    return digest_.finish();
  }

 private:
  // What the writer has handed over: the bytes before `end` (from `begin_`), and whether more follow.
  struct HandedOver {
    std::size_t end = 0;
    bool closed = false;
  };

  void hand_over(HandedOver now) {
    if (!hasher_.joinable()) {
      hash_up_to(now.end);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      handed_over_ = now;
    }
    changed_.notify_one();
  }
  void hash_up_to(std::size_t end) {
    digest_.update(begin_ + hashed_, end - hashed_);
    hashed_ = end;
  }
  // Hashes each stretch as it is handed over, outside the lock, until the last one.
  void hash_until_closed() {
    HandedOver seen;
    while (!seen.closed) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return handed_over_.end != seen.end || handed_over_.closed; });
        seen = handed_over_;
      }
      hash_up_to(seen.end);
    }
  }

  const char* begin_;
  Sha256 digest_;
  std::size_t hashed_ = 0;  // only the hasher (or, without one, the writer) touches it
  std::mutex mutex_;
  std::condition_variable changed_;
  HandedOver handed_over_;  // under mutex_
  std::thread hasher_;      // last: it starts once everything it reads is there
};

// Everything before the objects' array: the record's members up to the key "objects", with the snapshot
// id and schema hash held open as blanks of their final width. Both are known only once the objects are
// hashed, and the objects are written once, straight into a reply whose size is fixed before: the blanks
// keep that size right, and are overwritten in place at the end.
struct ReplyHead {
  std::string text;
  std::size_t snapshot_id_at = 0;  // of the id's first character
  std::size_t schema_hash_at = 0;
  std::size_t hash_input_at = 0;  // of the quote that opens "objects"
};

ReplyHead reply_head(const MetadataSource& source, u128 collected_at_unix_ms) {
  static_assert(key_at<MetadataSnapshot, 4>() == "objects" && key_at<MetadataSnapshot, 5>() == "warnings",
                "the reply writes its two lists last");
  const std::string blank_hash(64, '0');
  ReplyHead head;
  JsonWriter writer(head.text);
  writer.begin_object();
  writer.key(key_at<MetadataSnapshot, 0>());
  head.snapshot_id_at = head.text.size() + 1;
  writer.string(snapshot_id_for(blank_hash));
  writer.key(key_at<MetadataSnapshot, 1>());
  write_json(writer, source);
  writer.key(key_at<MetadataSnapshot, 2>());
  writer.unsigned_128(collected_at_unix_ms);
  writer.key(key_at<MetadataSnapshot, 3>());
  head.schema_hash_at = head.text.size() + 1;
  writer.string(blank_hash);
  head.hash_input_at = head.text.size() + 1;
  writer.key(key_at<MetadataSnapshot, 4>());
  return head;
}

template <class Out>
void emit_tail(Out& out, const EdmxEntityModel& model, const ClassifiedModel& classified) {
  out.put(',');
  out.put('"');
  out.put(key_at<MetadataSnapshot, 5>());
  out.put("\":");
  emit_warnings(out, model, classified);
  out.put('}');
}

}  // namespace

std::string metadata_snapshot_reply_text(const MetadataSource& source, u128 collected_at_unix_ms,
                                         const EdmxEntityModel& model, const ClassifiedModel& classified) {
  const ReplyHead head = reply_head(source, collected_at_unix_ms);
  const std::span<const ClassifiedObject> objects(classified.objects);
  auto emit_objects = [&](auto& out, auto after_each) {
    emit_list(out, objects, [&](const ClassifiedObject& object) {
      emit_object(out, model, object);
      after_each(out);
    });
  };

  Counter counter;
  counter.put(head.text);
  emit_objects(counter, [](const Counter&) {});
  emit_tail(counter, model, classified);

  std::string reply;
  Sha256Digest digest;
  reply.resize_and_overwrite(counter.size(), [&](char* data, std::size_t size) {
    std::memcpy(data, head.text.data(), head.text.size());
    Writer writer(data + head.text.size());
    TrailingDigest trailing(data + head.hash_input_at);
    const char* published = data + head.hash_input_at;
    emit_objects(writer, [&](const Writer& out) {
      if (static_cast<std::size_t>(out.at() - published) < kHashSlice) return;
      published = out.at();
      trailing.publish(published);
    });
    trailing.close(writer.at());
    emit_tail(writer, model, classified);
    digest = trailing.finish();
    return size;
  });

  const std::string schema_hash = hex_digest(digest);
  const std::string snapshot_id = snapshot_id_for(schema_hash);
  reply.replace(head.schema_hash_at, schema_hash.size(), schema_hash);
  reply.replace(head.snapshot_id_at, snapshot_id.size(), snapshot_id);
  return reply;
}

}  // namespace velmorant
