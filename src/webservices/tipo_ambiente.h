// The eSocial environments, as the settings name them and the answers write
// them (tpAmb "1" production, "2" restricted production).
#pragma once

namespace orvo {

enum class TipoAmbiente { taProducao, taHomologacao };

}  // namespace orvo
