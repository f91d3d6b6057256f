<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:template match="/">
    <manifest:manifest manifest:version="1.2">
      <manifest:file-entry manifest:full-path="/" manifest:version="1.2"
          manifest:media-type="application/vnd.oasis.opendocument.text"/>
      <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
      <xsl:for-each select="printout/view/view-image">
        <manifest:file-entry manifest:full-path="Pictures/view{view-image-id}.png"
            manifest:media-type="image/png"/>
      </xsl:for-each>
    </manifest:manifest>
  </xsl:template>
</xsl:stylesheet>
