#!/usr/bin/env python3
"""What the object storage tests do to a store besides publishing, signed by hand (AWS
Signature Version 4) with the credentials of AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY:

  s3_admin.py make-bucket ENDPOINT BUCKET
  s3_admin.py public-read ENDPOINT BUCKET        a bucket policy letting anyone read its objects
  s3_admin.py head ENDPOINT BUCKET KEY           the object's headers, "Name: value" a line
  s3_admin.py keys ENDPOINT BUCKET PREFIX        every key below PREFIX, one a line
  s3_admin.py put ENDPOINT BUCKET KEY FILE       an object (of another machine's publish, say)
"""
import datetime
import hashlib
import hmac
import json
import os
import re
import sys
import urllib.error
import urllib.parse
import urllib.request


def request(method, endpoint, path, query="", body=b"", region="us-east-1"):
    access = os.environ["AWS_ACCESS_KEY_ID"]
    secret = os.environ["AWS_SECRET_ACCESS_KEY"]
    host = urllib.parse.urlsplit(endpoint).netloc
    now = datetime.datetime.utcnow()
    amz_date = now.strftime("%Y%m%dT%H%M%SZ")
    day = amz_date[:8]
    payload = hashlib.sha256(body).hexdigest()
    headers = {"host": host, "x-amz-date": amz_date, "x-amz-content-sha256": payload}
    encoded_path = urllib.parse.quote(path, safe="/-_.~")
    signed = ";".join(sorted(headers))
    canonical = "\n".join([method, encoded_path, query,
                           "".join(f"{k}:{headers[k]}\n" for k in sorted(headers)), signed, payload])
    scope = f"{day}/{region}/s3/aws4_request"
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
    key = ("AWS4" + secret).encode()
    for part in (day, region, "s3", "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    signature = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    headers["Authorization"] = (f"AWS4-HMAC-SHA256 Credential={access}/{scope}, SignedHeaders={signed}, "
                                f"Signature={signature}")
    url = endpoint + encoded_path + ("?" + query if query else "")
    req = urllib.request.Request(url, data=body if method in ("PUT", "POST") else None, method=method,
                                 headers={k: v for k, v in headers.items() if k != "host"})
    try:
        with urllib.request.urlopen(req, timeout=60) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def main(argv):
    command, endpoint, bucket = argv[1], argv[2].rstrip("/"), argv[3]
    if command == "make-bucket":
        status, _, body = request("PUT", endpoint, f"/{bucket}")
    elif command == "public-read":
        policy = {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Principal": "*",
                  "Action": ["s3:GetObject"], "Resource": [f"arn:aws:s3:::{bucket}/*"]}]}
        status, _, body = request("PUT", endpoint, f"/{bucket}", "policy=", json.dumps(policy).encode())
    elif command == "head":
        status, headers, body = request("HEAD", endpoint, f"/{bucket}/{argv[4]}")
        for name, value in headers.items():
            print(f"{name}: {value}")
    elif command == "keys":
        token = ""
        while True:
            query = (f"continuation-token={urllib.parse.quote(token, safe='-_.~')}&" if token else "") + \
                    f"list-type=2&prefix={urllib.parse.quote(argv[4], safe='-_.~')}"
            status, _, body = request("GET", endpoint, f"/{bucket}", query)
            text = body.decode()
            for key in re.findall(r"<Key>(.*?)</Key>", text):
                print(key.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
                      .replace("&apos;", "'"))
            match = re.search(r"<NextContinuationToken>(.*?)</NextContinuationToken>", text)
            if "<IsTruncated>true</IsTruncated>" not in text or not match or status >= 300:
                break
            token = match.group(1)
    elif command == "put":
        with open(argv[5], "rb") as source:
            status, _, body = request("PUT", endpoint, f"/{bucket}/{argv[4]}", "", source.read())
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if status >= 300:
        print(f"{command}: {status} {body.decode(errors='replace')}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
