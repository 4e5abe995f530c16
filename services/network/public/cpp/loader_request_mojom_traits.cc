/*
 * Converts a whole request between its in-memory form and its wire struct. The flags word is
 * spread over separate bool fields through one table used in both directions, and an upload body
 * is converted element by element by a pair of helpers. Writing takes the request as const yet
 * reaches into its shared body, where it borrows data-pipe getters to clone them and moves
 * streaming getters away. Reading moves what it can out of the wire struct and builds a new body.
 */
#include "services/network/public/cpp/loader_request_mojom_traits.h"

#include <type_traits>
#include <utility>

#include "mojo/public/cpp/base/big_buffer.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace mojo::internal {
namespace {

using Mojom = network::mojom::LoaderRequest;

// The request's 19 flag fields, bit 0 first.
constexpr bool Mojom::*kFlagFields[] = {
    &Mojom::flag_3,  &Mojom::flag_4,
    &Mojom::flag_5,  &Mojom::flag_6,
    &Mojom::flag_7,  &Mojom::flag_8,
    &Mojom::flag_9,  &Mojom::flag_10,
    &Mojom::flag_11, &Mojom::enable_upload_progress,
    &Mojom::flag_13, &Mojom::flag_14,
    &Mojom::flag_15, &Mojom::flag_16,
    &Mojom::flag_17, &Mojom::flag_18,
    &Mojom::flag_19, &Mojom::flag_20,
    &Mojom::flag_21};
// Catches a lost or extra entry, but not a wrong order. Entry 9, for instance, must stay
// enable_upload_progress to match kUploadProgressFlag, 1u << 9.
static_assert(std::size(kFlagFields) == 19);

// Sends a clone of |getter| and keeps |getter| itself. An empty getter
// has nothing to clone: it travels empty (and the receiver refuses it).
PendingRemote<network::mojom::DataPipeGetter> CloneGetter(
    PendingRemote<network::mojom::DataPipeGetter>& getter) {
  if (!getter.is_valid())
    return {};
  // A call needs a bound Remote, so the getter is bound for this one message and unbound again.
  Remote<network::mojom::DataPipeGetter> remote(std::move(getter));
  PendingRemote<network::mojom::DataPipeGetter> clone;
  // Clone has no reply, so nothing is outstanding when Unbind runs, and |clone| can be sent on
  // before the getter's owner has handled the call.
  remote->Clone(clone.InitWithNewPipeAndPassReceiver());
  // The move above emptied |getter|; without this line a second write would send an empty one.
  getter = remote.Unbind();
  return clone;
}

// Takes the element by mutable reference, because a pipe end has to be moved out of it to be
// cloned or sent. The final std::get fits since the three other alternatives have returned by
// then.
network::mojom::BodyElementPtr ElementToMojom(network::BodyElement& element) {
  using network::mojom::BodyElement;
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&element)) {
    return BodyElement::NewBytes(
        network::mojom::BodyBytes::New(mojo_base::BigBuffer(*bytes)));
  }
  if (auto* file = std::get_if<network::BodyFileRange>(&element)) {
    return BodyElement::NewFile(network::mojom::BodyFileRange::New(
        network::mojom::FilePath::New(file->path.value()), file->offset,
        file->length, file->expected_modification_time));
  }
  if (auto* getter = std::get_if<
          PendingRemote<network::mojom::DataPipeGetter>>(&element)) {
    return BodyElement::NewDataPipe(
        network::mojom::BodyDataPipe::New(CloneGetter(*getter)));
  }
  // This kind of getter cannot be cloned: it travels once.
  auto& streaming = std::get<network::BodyStreamingPipe>(element);
  // The move leaves this element's getter empty from here on.
  return BodyElement::NewStreamingPipe(network::mojom::BodyStreamingPipe::New(
      std::move(streaming.getter), streaming.flag));
}

// Moves pipe ends out of |element| and copies the rest. The nested pointers are dereferenced, so
// they must not be null.
network::BodyElement ElementFromMojom(network::mojom::BodyElement& element) {
  using Tag = network::mojom::BodyElement::Tag;
  switch (element.which()) {
    case Tag::kBytes: {
      std::span<const uint8_t> data = element.get_bytes()->data.byte_span();
      return std::vector<uint8_t>(data.begin(), data.end());
    }
    case Tag::kFile: {
      network::mojom::BodyFileRange& file = *element.get_file();
      return network::BodyFileRange{base::FilePath(file.path->path),
                                    file.offset, file.length,
                                    file.expected_modification_time};
    }
    case Tag::kDataPipe:
      return std::move(element.get_data_pipe()->getter);
    case Tag::kStreamingPipe:
      // Handled below the switch, so that the function ends in a return.
      break;
  }
  network::mojom::BodyStreamingPipe& streaming = *element.get_streaming_pipe();
  return network::BodyStreamingPipe{std::move(streaming.getter),
                                    streaming.flag};
}

}  // namespace

StructPtr<Mojom> TypeMapping<network::LoaderRequest>::ToMojom(
    const network::LoaderRequest& value) {
  StructPtr<Mojom> out = Mojom::New();
  out->method = value.method;
  out->url = value.url;
  out->site_for_cookies = value.site_for_cookies;
  // Bit n goes to entry n: flags of 0x200 set enable_upload_progress alone. Bits from 19 up have
  // no field and do not travel.
  for (size_t bit = 0; bit < std::size(kFlagFields); ++bit)
    (*out).*kFlagFields[bit] = value.flags & (1u << bit);
  out->enum_22 = value.enum_22;
  out->origin_23 = value.origin_23;
  out->origin_24 = value.origin_24;
  out->url_25 = value.url_25;
  out->headers = value.headers;
  out->headers_27 = value.headers_27;
  out->value_28 = value.value_28;
  out->value_29 = value.value_29;
  out->priority = value.priority;
  out->value_31 = value.value_31;
  out->enum_32 = value.enum_32;
  out->enum_33 = value.enum_33;
  out->value_34 = value.value_34;
  out->value_35 = value.value_35;
  out->text_36 = value.text_36;
  // A request without a body leaves the wire member null. The body itself is not const here, which
  // is what lets ElementToMojom change its getters.
  if (value.body) {
    network::LoaderRequestBody& body = *value.body;
    out->body = network::mojom::LoaderRequestBody::New();
    for (network::BodyElement& element : body.elements())
      out->body->elements.push_back(ElementToMojom(element));
    out->body->identifier = body.identifier;
    out->body->flag_a = body.flag_a;
    out->body->flag_b = body.flag_b;
  }
  out->value_38 = value.value_38;
  out->value_39 = value.value_39;
  return out;
}

bool TypeMapping<network::LoaderRequest>::FromMojom(
    Mojom&& mojom, network::LoaderRequest* out) {
  out->method = std::move(mojom.method);
  out->url = std::move(mojom.url);
  out->site_for_cookies = mojom.site_for_cookies;
  // The loop below can only add bits, so a reused |out| would otherwise keep old ones.
  out->flags = 0;
  for (size_t bit = 0; bit < std::size(kFlagFields); ++bit) {
    if (mojom.*kFlagFields[bit])
      out->flags |= 1u << bit;
  }
  out->enum_22 = mojom.enum_22;
  out->origin_23 = std::move(mojom.origin_23);
  out->origin_24 = std::move(mojom.origin_24);
  out->url_25 = std::move(mojom.url_25);
  out->headers = std::move(mojom.headers);
  out->headers_27 = std::move(mojom.headers_27);
  out->value_28 = mojom.value_28;
  out->value_29 = mojom.value_29;
  out->priority = mojom.priority;
  out->value_31 = mojom.value_31;
  out->enum_32 = mojom.enum_32;
  out->enum_33 = mojom.enum_33;
  out->value_34 = mojom.value_34;
  out->value_35 = mojom.value_35;
  out->text_36 = std::move(mojom.text_36);
  // Lets go of a body left in |out| from earlier use. A new one is made below rather than the old
  // one refilled, since copies of a request may share it.
  out->body = nullptr;
  if (mojom.body) {
    out->body = base::MakeRefCounted<network::LoaderRequestBody>();
    for (network::mojom::BodyElementPtr& element : mojom.body->elements)
      out->body->elements().push_back(ElementFromMojom(*element));
    out->body->identifier = mojom.body->identifier;
    out->body->flag_a = mojom.body->flag_a;
    out->body->flag_b = mojom.body->flag_b;
  }
  out->value_38 = mojom.value_38;
  out->value_39 = mojom.value_39;
  return true;
}

}  // namespace mojo::internal
