#include "hrapi/xdata_json_reader.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "hrapi/esocial_dto.h"
#include "hrapi/xdata_date_time.h"

namespace orvo {
namespace {

constexpr std::array<std::string_view, 4> kKnownTypes = {
    EsocialLoteXmlDTO::kQualifiedName, EventosPendentesXmlDTO::kQualifiedName, EsocialLoteOcorrenciaDTO::kQualifiedName,
    EsocialEventoOcorrenciaDTO::kQualifiedName};

// The text goes in as it stands, without escaping quotes inside it.
std::string Quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out += s;
  out += '"';
  return out;
}

bool CarriesZone(std::string_view text) {
  const std::size_t t = text.find('T');
  const std::string_view time = t == std::string_view::npos ? std::string_view() : text.substr(t + 1);
  return !text.empty() &&
         (text.back() == 'Z' || text.back() == 'z' || time.find_first_of("+-") != std::string_view::npos);
}

// ArvoreXData builds the document from parser events. Each object's members
// are gathered first and moved into the object at its end: the ordered map
// keeps its members in a vector of pairs with constant keys, which it copies
// (whole subtrees) every time it grows.
class ArvoreXData {
 public:
  // Scalars and finished containers alike go through Valor, which puts them in the innermost open
  // level. Returning true tells the parser to go on.
  bool null() { return Valor(XDataJson(nullptr)); }
  bool boolean(bool v) { return Valor(XDataJson(v)); }
  bool number_integer(XDataJson::number_integer_t v) { return Valor(XDataJson(v)); }
  bool number_unsigned(XDataJson::number_unsigned_t v) { return Valor(XDataJson(v)); }
  bool number_float(XDataJson::number_float_t v, const std::string&) { return Valor(XDataJson(v)); }
  bool string(std::string& v) { return Valor(XDataJson(std::move(v))); }
  bool binary(XDataJson::binary_t& v) { return Valor(XDataJson::binary(std::move(v))); }

  bool start_object(std::size_t) {
    niveis_.push_back(Nivel{true, XDataJson(), {}, {}});
    return true;
  }
  bool key(std::string& chave) {
    // The name waits in its level until the value is complete. A nested container opens levels
    // above this one meanwhile, so the name is not overwritten.
    niveis_.back().chave = std::move(chave);
    return true;
  }
  bool end_object() {
    // The level must leave the stack before Valor runs, so that the finished object lands in its
    // parent, or becomes the root when no level is left.
    Nivel nivel = std::move(niveis_.back());
    niveis_.pop_back();
    XDataJson objeto = XDataJson::object();
    auto& membros = objeto.get_ref<XDataJson::object_t&>();
    // Reserving the full size prevents the growth that would copy subtrees. emplace_back does not
    // look for an equal key, which is fine because Valor has already merged repeated names.
    membros.reserve(nivel.membros.size());
    for (auto& [chave, valor] : nivel.membros) membros.emplace_back(std::move(chave), std::move(valor));
    return Valor(std::move(objeto));
  }
  bool start_array(std::size_t) {
    niveis_.push_back(Nivel{false, XDataJson::array(), {}, {}});
    return true;
  }
  bool end_array() {
    // Taken out first, since pop_back destroys the level that holds it.
    XDataJson lista = std::move(niveis_.back().lista);
    niveis_.pop_back();
    return Valor(std::move(lista));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    // Throwing stops the parse at once, so ParseXDataJson never returns a half-built tree.
    throw XDataException(std::string("Invalid JSON in the server response: ") + e.what());
  }

  // Moves the root out, so it can be called once per parse.
  XDataJson Resultado() { return std::move(raiz_); }

 private:
  struct Nivel {
    bool objeto;
    XDataJson lista;
    std::vector<std::pair<std::string, XDataJson>> membros;
    std::string chave;
  };

  bool Valor(XDataJson valor) {
    if (niveis_.empty()) {
      raiz_ = std::move(valor);
      return true;
    }
    Nivel& nivel = niveis_.back();
    if (!nivel.objeto) {
      nivel.lista.push_back(std::move(valor));
      return true;
    }
    // A repeated member keeps its first place and takes the last value.
    for (auto& [chave, anterior] : nivel.membros) {
      // For {"a":1,"b":2,"a":3} the result is a = 3, then b = 2. The search is linear, so its cost
      // grows with the number of members in the object.
      if (chave == nivel.chave) {
        anterior = std::move(valor);
        return true;
      }
    }
    nivel.membros.emplace_back(std::move(nivel.chave), std::move(valor));
    return true;
  }

  std::vector<Nivel> niveis_;
  XDataJson raiz_;
};

}  // namespace

XDataJson ParseXDataJson(std::string_view body) {
  ArvoreXData arvore;
  try {
    XDataJson::sax_parse(body, &arvore);
  } catch (const nlohmann::json::exception& e) {
    // Catches what the library throws outside the parse_error event. The XDataException thrown
    // there is not a library exception and passes through unchanged.
    throw XDataException(std::string("Invalid JSON in the server response: ") + e.what());
  }
  return arvore.Resultado();
}

std::string XDataJsonReader::ExpectedText(std::string_view what, std::string_view where) {
  return "Invalid JSON value for " + Quoted(where) + ": expected " + std::string(what);
}

void XDataJsonReader::UnknownProperty(std::string_view member, std::string_view type) {
  throw XDataException("Property " + Quoted(member) + " does not refer to a known property in type " + Quoted(type));
}

void XDataJsonReader::BadEnumName(std::string_view text, std::string_view type) {
  throw XDataException(Quoted(text) + " is not a valid value of type " + Quoted(type));
}

void XDataJsonReader::ReadField(const XDataJson& json, std::string& field, std::string_view name) {
  // Null and an empty string end up the same in a plain string field; a Nullable field handles
  // null before it gets here.
  if (json.is_null()) {
    field.clear();
  } else if (json.is_string()) {
    field = json.get<std::string>();
  } else {
    throw XDataException(ExpectedText("a string", name));
  }
}

void XDataJsonReader::ReadField(const XDataJson& json, bool& field, std::string_view name) {
  // Null is refused here, unlike for strings and date-times, so a flag that may be null needs a
  // Nullable field.
  if (!json.is_boolean()) throw XDataException(ExpectedText("true or false", name));
  field = json.get<bool>();
}

void XDataJsonReader::ReadField(const XDataJson& json, DateTime& field, std::string_view name) {
  if (json.is_null()) {
    // Null is stored as 0, which cannot be told apart from a real value of 0.
    field = 0;
    return;
  }
  if (!json.is_string()) throw XDataException(ExpectedText("a date-time string", name));
  const std::string text = json.get<std::string>();
  if (auto value = ParseXDataDateTime(text)) {
    field = *value;
  } else if (CarriesZone(text)) {
    throw XDataException("Date-time " + Quoted(text) + " for " + Quoted(name) +
                         " carries a time zone; only local date-times are accepted");
  } else {
    throw XDataException("Invalid date-time " + Quoted(text) + " for " + Quoted(name));
  }
}

long long XDataJsonReader::ReadInteger(const XDataJson& json, std::string_view name, long long min, long long max) {
  long long value = 0;
  // This test comes first because is_number_integer is also true for unsigned values. Comparing
  // before the cast keeps a number above the long long range from turning negative: with max 255,
  // 300 fails here.
  if (json.is_number_unsigned()) {
    const auto u = json.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(max)) throw XDataException(ExpectedText("a number in range", name));
    value = static_cast<long long>(u);
  } else if (json.is_number_integer()) {
    value = json.get<long long>();
  } else {
    // A number with a fraction or exponent is parsed as floating point, so 3.0 is refused too.
    throw XDataException(ExpectedText("an integer", name));
  }
  // Catches negative numbers below min, such as -1 for an unsigned field.
  if (value < min || value > max) throw XDataException(ExpectedText("a number in range", name));
  return value;
}

std::string XDataJsonReader::ReadEnumText(const XDataJson& json, std::string_view name) {
  if (!json.is_string()) throw XDataException(ExpectedText("an enumeration name", name));
  return json.get<std::string>();
}

void XDataJsonReader::Register(const XDataJson& id, XDataObject* record) {
  if (!id.is_number_integer()) throw XDataException(ExpectedText("an integer", "$id"));
  // A repeated number replaces the earlier record. ReadRecord registers before it reads the
  // members, so a nested "$ref" can point back to the record that encloses it.
  registry_[id.get<long long>()] = record;
}

XDataObject* XDataJsonReader::Lookup(const XDataJson& ref) {
  if (!ref.is_number_integer()) throw XDataException(ExpectedText("an integer", "$ref"));
  // Only numbers registered so far are found, so a "$ref" ahead of its "$id" fails.
  auto it = registry_.find(ref.get<long long>());
  if (it == registry_.end()) {
    throw XDataException("Reference " + ref.dump() + " does not refer to an object read before it");
  }
  // The pointer has the base type; Resolve checks that the record fits the type asked for.
  return it->second;
}

// Called with the "@xdata.type" member before a record is created, and by Resolve with the type
// name of a record that failed its cast.
void XDataJsonReader::CheckType(const XDataJson& type, std::string_view expected) {
  if (!type.is_string()) throw XDataException(ExpectedText("a type name", "@xdata.type"));
  const std::string name = type.get<std::string>();
  if (name == expected) return;
  if (std::find(kKnownTypes.begin(), kKnownTypes.end(), name) == kKnownTypes.end()) {
    throw XDataException("Type " + Quoted(name) + " is not a known type");
  }
  throw XDataException("Type " + Quoted(name) + " does not fit type " + Quoted(expected));
}

}  // namespace orvo
