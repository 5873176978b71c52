// Enumerations whose values' names are also their text (on a wire, in a file
// name): the values are listed once, in a list macro, and both the enum and
// its table of names are made from that list, so they cannot drift apart.
//
//   #define ORVO_CORES(X) X(vermelho) X(azul)
//   enum class Cor { ORVO_CORES(ORVO_ENUM_VALUE) };
//   constexpr auto kNomesCor = std::to_array<std::string_view>({ORVO_CORES(ORVO_ENUM_NAME)});
#pragma once

#define ORVO_ENUM_VALUE(name) name,
#define ORVO_ENUM_NAME(name) #name,
