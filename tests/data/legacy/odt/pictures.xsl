<?xml version="1.0" encoding="UTF-8"?>
<!-- One command per view image: drawn 16 cm wide at the view's proportions,
     with labels of at most 10 points. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:template match="/">
    <korrin>
      <xsl:for-each select="printout/view/view-image">
        <copy-to-file to="result:Pictures/view{view-image-id}.png">
          <xsl:attribute name="from">
            <xsl:text>contents:Pictures/view_16_</xsl:text>
            <xsl:value-of select="format-number(16 * view-image-height div view-image-width, '0.00')"/>
            <xsl:text>_10_</xsl:text>
            <xsl:value-of select="view-image-id"/>
            <xsl:text>.png</xsl:text>
          </xsl:attribute>
        </copy-to-file>
      </xsl:for-each>
    </korrin>
  </xsl:template>
</xsl:stylesheet>
