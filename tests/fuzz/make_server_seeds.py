"""Writes the seeds of the server-answer target: one answer of each endpoint, in the forms
the stand-in platform server gives, with the sealed parts (QR information, certificate
lists) sealed under the build's keys. Usage: make_server_seeds.py <settings header> <folder>"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "fake_platform_server"))
from platform_crypto import build_key, compact, read_settings_header, seal  # noqa: E402


def applet(app_id="vtapp1", packages=False, lazy=False):
    source = {"fileMd5": "9e107d9d372bb6826bd81d3542a419d6", "url": "/files/vtapp1/1.0.0/__APP__",
              "vkpkgUrl": "/files/vtapp1/1.0.0/__APP__.vkpkgz", "vkpkgSha256": "0" * 64,
              "packageConfig": {"entryPagePath": "pages/home/index", "isLazyLoading": lazy}}
    if packages:
        source["packages"] = [
            {"name": "__APP__", "root": "", "pages": ["pages/home/index"], "independent": False,
             "vkpkgUrl": "/files/vtapp1/1.0.0/__APP__.vkpkgz", "vkpkgSha256": "0" * 64, "fileMd5": "a" * 32},
            {"name": "sub", "root": "sub", "pages": ["sub/pages/detail/index"], "independent": True,
             "fileUrl": "/files/vtapp1/1.0.0/sub", "fileMd5": "b" * 32}]
    custom = {"sourceFile": [source], "detailDescription": "样例",
              "appRuntimeDomain": {"whitelist": {"domains": ["https://a.test"]}, "blacklist": {"domains": []}},
              "menuInfoV2": {"list": [{"menuId": "m1", "name": "关于", "icon": "/files/icon.png"}]},
              "apiInfo": [{"apiName": "getHostInfo"}], "versionDescription": "v"}
    data = {"appId": app_id, "name": "样例", "logo": "/files/logo.png", "version": "1.0.0", "groupId": "g1",
            "needCrt": False, "inGrayRelease": False, "sequence": 1, "projectType": 0, "appTag": ["t"],
            "customData": custom}
    return {"errcode": "OK", "error": "", "hashcode": "h-1.0.0", "data": data}


def main():
    keys = read_settings_header(sys.argv[1])
    content, general = build_key(keys["ContentKey"]), build_key(keys["GeneralKey"])
    out = sys.argv[2]
    seeds = {
        "base_packed": ("base-library 200", {"data": {"version": "2.4.0", "desc": "d",
                                                       "vkpkgUrl": "/files/framework-2.4.0", "vkpkgSha256": "0" * 64,
                                                       "fileMd5": "c" * 32}}),
        "base_zip": ("base-library 200", {"data": {"version": "2.4.0", "fileUrl": "/files/f.zip", "fileMd5": "c" * 32}}),
        "base_error": ("base-library 500", {"errcode": "VZ_SERVICE_EXCEPTION", "error": "busy"}),
        "applet_info": ("applet-info 200", applet()),
        "applet_info_packages": ("applet-info 200", applet(packages=True, lazy=True)),
        "applet_info_error": ("applet-info 403", {"errcode": "APP_NOT_FOUND", "error": "none"}),
        "domain_crt": ("domain-crt 200", {"data": seal(compact({"domains": [
            {"domain": "a.test", "crt": seal("3082", general), "expired": False}]}), general)}),
        "build_info": ("build-info 200", applet()),
        "applet_version": ("applet-version 200", applet(packages=True)),
        "privacy": ("privacy 200", {"data": {"privacySettingType": 1, "content": "c"}}),
        "privacy_page": ("privacy-page 200", {"data": {"htmlStr": "<html><body>隐私</body></html>"}}),
        "search": ("search 200", {"errcode": "ok", "data": [{"appId": "vtapp1", "name": "样例"}]}),
        "applet_list": ("applet-list 200", {"errcode": "OK", "data": {"list": [{"appId": "vtapp1"}], "total": 1}}),
        "feedback": ("feedback 200", {"errcode": "OK", "data": {}}),
        "upload": ("upload 200", {"errcode": "OK", "data": {"url": "/files/u.txt"}}),
        "upload_old": ("upload-old 200", {"errcode": "OK", "data": {"fileUrl": "/files/u.txt"}}),
        "public_report": ("public-report 200", {"errcode": "OK"}),
        "report_apm": ("report-apm 200", {"data": {"reportable": True, "reportInterval": 60,
                                                   "reportMsgTypes": ["apm"], "reportCountThreshold": 10}}),
        "report_config": ("report-config 200", {"data": {"reportable": True, "reportInterval": -5,
                                                         "reportMsgSizeThreshold": 1024}}),
        "download": ("download 200", "binary body"),
    }
    for kind, extra in (("release", {}), ("review", {"sequence": 3}), ("trial", {"codeId": "code1"}),
                        ("temporary", {"codeId": "code1"})):
        info = dict({"type": kind, "appId": "vtapp1", "startParams": {"path": "pages/a/a", "query": "x=1"}}, **extra)
        seeds["qr_" + kind] = ("qr-code 200", {"data": {"url": "http://qr.test/qr-landing#/launch?info="
                                                          + seal(compact(info), content, "aes")}})
    for name, (head, body) in seeds.items():
        text = body if isinstance(body, str) else json.dumps(body, ensure_ascii=False)
        with open(os.path.join(out, name + ".txt"), "w", encoding="utf-8") as f:
            f.write(head + "\n" + text)


if __name__ == "__main__":
    main()
