// What a bad call and --help write on standard output: the banner, an empty
// line and the usage lines.

#pragma once

namespace trasbas::support {

inline constexpr char kUsageText[] =
    "          Database copier - TRASBAS\n"
    "    Copies records between master files, the TRASBAS project  - Linux edition\n"
    "\n"
    "Sintaxe: TRASBAS caminho\\nome-base-IN caminho\\nome-base-OUT  ANX|CRIA\n"
    "               [INI=mfn-inicial] [FIM=mfn-final] [VER=n] [TAG=Tag1,tag2,..]\n"
    "               [CND=Formato condicao@RET (separador=,)]\n";

}  // namespace trasbas::support
